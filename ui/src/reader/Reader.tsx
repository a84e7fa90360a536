// The reader: the open message as plain text with its conversation, or the
// empty view. Nothing from the message is ever read as markup.

import { Forward, Inbox, Reply, Shield } from "lucide-preact";
import { isFocused } from "../list/filter";
import { headerKey } from "../list/headerKey";
import { dayOf, initialOf, senderName, timeOfDay } from "../list/rowText";
import type { Header } from "../records";
import { senderAddress } from "./replyForward";
import type { ShownConversation } from "./shownConversation";

interface ReaderProps {
  header: Header | null;
  bodyText: string;
  conversation: ShownConversation | null;
  /** The connected account's address; none in demo mode. */
  accountEmail: string | null;
  /** Only a loaded body is forwarded, never the loading text or a failure. */
  canForward: boolean;
  onOpen(header: Header): void;
  onReply(): void;
  onForward(): void;
}

export function Reader(props: ReaderProps) {
  const { header, bodyText, conversation, accountEmail, onOpen } = props;
  if (!header) {
    return (
      <main class="reader">
        <div class="emptyreader">
          <Inbox size={30} aria-hidden="true" />
          <strong>A clear view.</strong>
          <span>Select a message to start reading.</span>
        </div>
      </main>
    );
  }
  const openKey = headerKey(header);
  return (
    <main class="reader">
      <div class="readertoolbar">
        <span class="remoteimages">
          <Shield size={13} aria-hidden="true" /> Remote images blocked
        </span>
        <span class="badge muted plaintextbadge">Plain-text view</span>
      </div>
      <article class="readerarticle">
        <p class="readerlabel">
          INBOX <span aria-hidden="true">•</span> {isFocused(header) ? "PERSONAL CORRESPONDENCE" : "NEWSLETTER"}
        </p>
        <h2 class="readersubject">{header.subject}</h2>
        {conversation && conversation.messages.length > 1 && (
          <nav class="conversation" aria-label="Messages in this conversation">
            <p class="conversationcount">{conversation.messages.length} cached messages</p>
            {conversation.truncated && (
              <p class="conversationnote" role="status">
                Showing a bounded part of this conversation. More messages may be cached.
              </p>
            )}
            {conversation.messages.map((member) => {
              const current = headerKey(member) === openKey;
              return (
                <button
                  type="button"
                  key={headerKey(member)}
                  class={current ? "conversationitem current" : "conversationitem"}
                  aria-current={current ? "true" : undefined}
                  onClick={() => onOpen(member)}
                >
                  {senderName(member.from)} · {member.subject}
                </button>
              );
            })}
          </nav>
        )}
        <div class="senderblock">
          <span class="avatar" aria-hidden="true">
            {initialOf(header.from)}
          </span>
          <span class="sendertext">
            <strong class="readersender">{senderName(header.from)}</strong>
            <span class="senderaddress">{senderAddress(header.from)}</span>
          </span>
          <span class="senderdate">
            {dayOf(header.date)}
            <br />
            {timeOfDay(header.date)}
          </span>
        </div>
        <p class="readerto">to {accountEmail ?? "you"}</p>
        <div class="readerbody">{bodyText}</div>
        <div class="readeractions">
          <button type="button" class="secondary" onClick={props.onReply}>
            <Reply size={14} aria-hidden="true" />
            Reply
          </button>
          <button type="button" class="secondary" disabled={!props.canForward} onClick={props.onForward}>
            <Forward size={14} aria-hidden="true" />
            Forward
          </button>
        </div>
        <p class="readerfooter">
          <Shield size={13} aria-hidden="true" /> Message content stays in your local workspace.
        </p>
      </article>
    </main>
  );
}
