// Opening a message: the reader shows it at once and fills in its body and
// conversation as the core answers; only the newest opening may write.

import type { Conversation, Header } from "../records";
import type { StatusKind } from "../state/pageState";

export const loadingBodyText = "Loading message…";
export const conversationFailureText = "Could not load cached conversation history.";

export interface OpenTarget {
  isConnected(): boolean;
  body(header: Header): Promise<string>;
  conversation(header: Header): Promise<Conversation>;
  selected(header: Header): void;
  serverConversation(conversation: Conversation | null): void;
  /** `loaded` when the text is the message's own body, not a placeholder or a failure. */
  bodyText(text: string, loaded: boolean): void;
  status(text: string, kind: StatusKind): void;
  /** The text shown as every body while no account is connected. */
  demoBody: string;
}

export class MessageOpener {
  private openSequence = 0;

  constructor(private readonly target: OpenTarget) {}

  async open(header: Header): Promise<void> {
    const target = this.target;
    this.openSequence += 1;
    const mine = this.openSequence;
    const newest = () => mine === this.openSequence;
    target.selected(header);
    target.serverConversation(null);
    const connected = target.isConnected();
    if (connected) {
      target.conversation(header).then(
        (conversation) => newest() && target.serverConversation(conversation),
        () => newest() && target.status(conversationFailureText, "failure"),
      );
    }
    target.bodyText(loadingBodyText, false);
    if (!connected) {
      target.bodyText(target.demoBody, true);
      return;
    }
    let text: string;
    let loaded = true;
    try {
      text = await target.body(header);
    } catch (failure) {
      // The core's own words stand in for the body it could not give.
      text = String(failure);
      loaded = false;
    }
    if (newest()) target.bodyText(text, loaded);
  }
}
