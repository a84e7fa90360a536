// One conversation in the list: its newest message, how many it holds, and
// whether it is open or unread.

import { Component } from "preact";
import type { Header } from "../records";
import type { ConversationGroup } from "./conversations";
import { headerKey } from "./headerKey";
import { initialOf, senderName, timeOfDay } from "./rowText";

interface MessageRowProps {
  group: ConversationGroup;
  openKey: string | null;
  connected: boolean;
  onOpen(header: Header): void;
}

function RowContent({ group, openKey, connected, onOpen }: MessageRowProps) {
  const { latest, messages, unread } = group;
  const selected = openKey !== null && messages.some((member) => headerKey(member) === openKey);
  const classes = ["message", selected && "selected", unread && "unread"].filter(Boolean).join(" ");
  return (
    <button type="button" tabIndex={-1} class={classes} onClick={() => onOpen(latest)}>
      <span class="avatar" aria-hidden="true">
        {initialOf(latest.from)}
      </span>
      <span class="messagetext">
        <span class="messagetop">
          <span class="sender">{senderName(latest.from)}</span>
          <span class="time">{timeOfDay(latest.date)}</span>
        </span>
        <span class="subject">{messages.length > 1 ? `${latest.subject} · ${messages.length}` : latest.subject}</span>
        <span class="snippet">
          {connected ? "Open to fetch message body" : "Hi there, a little more focus for your day…"}
        </span>
        <span class="tags">
          <span class="tag">{connected ? "Test account" : "Personal"}</span>
          {latest.unread && <span class="unreaddot" aria-label="Unread" />}
        </span>
      </span>
    </button>
  );
}

/** A row is drawn again only when what it shows changed, not when the active row moves. */
export class MessageRow extends Component<MessageRowProps> {
  shouldComponentUpdate(next: MessageRowProps): boolean {
    const now = this.props;
    return (
      next.group !== now.group ||
      next.openKey !== now.openKey ||
      next.connected !== now.connected ||
      next.onOpen !== now.onOpen
    );
  }

  render() {
    return <RowContent {...this.props} />;
  }
}
