// What the list shows when it lists nothing, and why: a query past the
// core's bounds was never run, so it is never said to match nothing.

import { Inbox } from "lucide-preact";
import { searchBoundText } from "../search/searchBounds";

interface EmptyViewProps {
  searchText: string;
  /** The search text is a query the core would refuse, so none was run. */
  searchNotRun: boolean;
}

function emptyReason({ searchText, searchNotRun }: EmptyViewProps): string {
  if (searchNotRun) return searchBoundText;
  return searchText !== "" ? "No cached messages match your search." : "No messages in this view.";
}

export function EmptyView(props: EmptyViewProps) {
  return (
    <div class="emptyview">
      <Inbox size={26} aria-hidden="true" />
      <strong>Room to breathe.</strong>
      <span>{emptyReason(props)}</span>
    </div>
  );
}
