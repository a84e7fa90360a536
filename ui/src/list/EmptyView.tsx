import { Inbox } from "lucide-preact";

export function EmptyView({ searchText }: { searchText: string }) {
  return (
    <div class="emptyview">
      <Inbox size={26} aria-hidden="true" />
      <strong>Room to breathe.</strong>
      <span>{searchText !== "" ? "No cached messages match your search." : "No messages in this view."}</span>
    </div>
  );
}
