// When the page asks for updates on its own: once shortly after start, then
// twice a day counted from the start. A moment without network is skipped,
// not made up for later.

export const firstCheckDelayMs = 10_000;
export const checkIntervalMs = 720 * 60_000;

/** Starts both timers; the function returned stops them. */
export function scheduleUpdateChecks(check: () => void, isOnline: () => boolean = () => navigator.onLine): () => void {
  const timedCheck = () => {
    if (isOnline()) check();
  };
  const first = setTimeout(timedCheck, firstCheckDelayMs);
  const every = setInterval(timedCheck, checkIntervalMs);
  return () => {
    clearTimeout(first);
    clearInterval(every);
  };
}
