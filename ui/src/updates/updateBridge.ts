// The update commands of the core behind the controller's bridge. Download
// progress arrives on a channel of this call, all of it before the answer.

import { Channel, invoke } from "../bridge";
import type { DownloadProgress, UpdateCheck } from "../records";
import type { UpdateBridge } from "./UpdateController";

export const coreUpdateBridge: UpdateBridge = {
  check: () => invoke<UpdateCheck>("check_update"),
  // Async, so a channel that cannot be made rejects like a failed call.
  async download(version, onProgress) {
    const channel = new Channel<DownloadProgress>(onProgress);
    return invoke("download_update", { version, onProgress: channel });
  },
  install: (version) => invoke("install_update", { version }),
};
