// The reader: the open message as plain text, or the empty view.

import { Inbox } from "lucide-preact";
import type { Header } from "../records";
import { senderName } from "../list/rowText";

interface ReaderProps {
  header: Header | null;
  bodyText: string;
}

export function Reader({ header, bodyText }: ReaderProps) {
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
  return (
    <main class="reader">
      <article class="readerarticle">
        <h2 class="readersubject">{header.subject}</h2>
        <p class="readersender">{senderName(header.from)}</p>
        <div class="readerbody">{bodyText}</div>
      </article>
    </main>
  );
}
