// Reading and saving an account's cache policy through the core, with the
// storage section's fixed texts for each outcome.

import type { CachePolicy, CacheUsage } from "../records";
import type { Invoke } from "../restore";

export const storageUnavailableText = "Storage settings are unavailable.";
export const storageSavedText = "Storage preferences saved on this device.";
export const storageSaveFailedText = "Could not save these preferences. Check the window and storage budget.";

/** The stored policy and the usage, asked for together; rejects when either fails. */
export async function readStorage(
  invoke: Invoke,
  account: string,
): Promise<{ policy: CachePolicy; usage: CacheUsage }> {
  const [policy, usage] = await Promise.all([
    invoke<CachePolicy>("cache_policy", { account }),
    invoke<CacheUsage>("cache_usage", { account }),
  ]);
  return { policy, usage };
}

/** Saves all three values, the hidden window included, then reads the usage they left. */
export async function saveStorage(invoke: Invoke, account: string, policy: CachePolicy): Promise<CacheUsage> {
  await invoke("set_cache_policy", { account, policy });
  return invoke<CacheUsage>("cache_usage", { account });
}
