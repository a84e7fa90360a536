import { RefreshCw } from "lucide-preact";
import type { ComponentChildren } from "preact";
import type { Folder } from "../list/listedConversations";

interface PageHeadingProps {
  activeFolder: Folder;
  /** The number of conversations the list shows. */
  conversationCount: number;
  /** While an account connection is being tested the refresh icon turns. */
  isConnecting: boolean;
  /** A sync run is in progress. */
  isSyncing: boolean;
  onRefresh(): void;
  /** The sync buttons of a connected account, drawn before "Refresh". */
  syncControls?: ComponentChildren;
}

export function PageHeading(props: PageHeadingProps) {
  const busy = props.isConnecting || props.isSyncing;
  return (
    <section class="pageheading">
      <div class="headingtext">
        <p class="eyebrow">YOUR MAIL. YOUR SPACE.</p>
        <h1>
          {props.activeFolder} <span class="count">{props.conversationCount}</span>
        </h1>
        <p class="tagline">Good things deserve your attention.</p>
      </div>
      <div class="headingactions">
        {props.syncControls}
        <button type="button" class="secondary refresh" disabled={busy} onClick={props.onRefresh}>
          <RefreshCw size={14} aria-hidden="true" class={props.isConnecting ? "spinning" : undefined} />
          {busy ? "Syncing…" : "Refresh"}
        </button>
      </div>
    </section>
  );
}
