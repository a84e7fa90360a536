// Bundled on its own by the list benchmark and run inside Chromium.
import { groupConversations } from "../src/list/conversations";
import { syntheticHeaders } from "./syntheticHeaders";

export interface GroupingTimes {
  medianMs: number;
  percentile95Ms: number;
  groups: number;
}

/** Groups `count` headers, `crafted` of them hostile, `rounds` times after a warm-up. */
export function timeGrouping(count: number, crafted: number, rounds: number): GroupingTimes {
  const headers = syntheticHeaders(count, crafted);
  let groups = 0;
  for (let warm = 0; warm < 5; warm++) groups = groupConversations(headers).length;
  const times: number[] = [];
  for (let round = 0; round < rounds; round++) {
    const start = performance.now();
    groupConversations(headers);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return {
    medianMs: times[Math.floor(times.length / 2)],
    percentile95Ms: times[Math.floor(times.length * 0.95)],
    groups,
  };
}

export { syntheticHeaders };
