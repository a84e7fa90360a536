// Bundled on its own by the list benchmark and run inside Chromium.
import { groupConversations } from "../src/list/conversations";
import { syntheticHeaders } from "./syntheticHeaders";

export function timeGrouping(count: number, rounds: number): { medianMs: number; groups: number } {
  const headers = syntheticHeaders(count);
  let groups = 0;
  for (let warm = 0; warm < 5; warm++) groups = groupConversations(headers).length;
  const times: number[] = [];
  for (let round = 0; round < rounds; round++) {
    const start = performance.now();
    groupConversations(headers);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return { medianMs: times[Math.floor(times.length / 2)], groups };
}

export { syntheticHeaders };
