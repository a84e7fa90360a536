import { Archive, Calendar, FileText, Inbox, Layers, Plus, Send, Settings, Trash, Users } from "lucide-preact";
import type { ComponentType } from "preact";
import { appVersion } from "./version";

export type Folder = "Inbox" | "Sent" | "Archive" | "Trash";

interface SidebarProps {
  activeFolder: Folder;
  inboxCount: number;
  accountEmail: string | null;
  onFolder(folder: Folder): void;
  onPlaceholder(text: string): void;
}

const views: { name: Folder | "Drafts"; icon: ComponentType<{ size?: number }> }[] = [
  { name: "Inbox", icon: Inbox },
  { name: "Sent", icon: Send },
  { name: "Drafts", icon: FileText },
  { name: "Archive", icon: Archive },
  { name: "Trash", icon: Trash },
];

const soon: { name: string; icon: ComponentType<{ size?: number }>; text: string }[] = [
  { name: "Calendar", icon: Calendar, text: "Calendar is planned for Phase 3c. No events or RSVPs are created." },
  { name: "Templates", icon: Layers, text: "Local templates are planned for the rich composer milestone." },
  { name: "Mail merge", icon: Users, text: "Reviewed, per-recipient mail merge is planned for Phase 3b." },
];

const accountHint = "Connect a synthetic test account in Settings to start syncing.";

export function Sidebar(props: SidebarProps) {
  return (
    <aside class="sidebar">
      <a class="brand" href="#">
        <span class="mark">///</span> TAVRIN<span class="light">/mail</span>
      </a>
      <button class="primary newmessage" type="button">
        <Plus size={15} /> New message <kbd>N</kbd>
      </button>
      <button class="account" type="button">
        <span class="avatar">Y</span>
        <span>
          <strong>{props.accountEmail ? "Test account" : "Your workspace"}</strong>
          <small>{props.accountEmail ?? "Local demo"}</small>
        </span>
      </button>
      <p class="label">MAILBOX</p>
      <nav>
        {views.map(({ name, icon: Icon }) => (
          <button
            type="button"
            class={name === props.activeFolder ? "view current" : "view"}
            onClick={() => name !== "Drafts" && props.onFolder(name)}
          >
            <Icon size={15} /> {name}
            {name === "Inbox" && <span class="count">{props.inboxCount}</span>}
          </button>
        ))}
        <button type="button" class="view">
          <Send size={15} /> Outbox
        </button>
      </nav>
      <p class="label">WORKSPACE</p>
      <nav>
        {soon.map(({ name, icon: Icon, text }) => (
          <button type="button" class="view" onClick={() => props.onPlaceholder(text)}>
            <Icon size={15} /> {name} <span class="soon">Soon</span>
          </button>
        ))}
      </nav>
      <p class="label">
        ACCOUNTS <span class="plus">+</span>
      </p>
      <nav>
        <button type="button" class="view" onClick={() => props.onPlaceholder(accountHint)}>
          Local test account
        </button>
        <button type="button" class="view" onClick={() => props.onPlaceholder(accountHint)}>
          Synthetic demo
        </button>
      </nav>
      <div class="sidebarfoot">
        <p class="note">
          <strong>Yours. On your device.</strong>
          <span>No cloud AI. No tracking.</span>
        </p>
        <button type="button" class="view">
          <Settings size={15} /> Settings
        </button>
        <div class="profile">
          <span class="avatar">Y</span>
          <span>
            <strong>Your local workspace</strong>
            <small>Early development · v{appVersion}</small>
          </span>
        </div>
      </div>
    </aside>
  );
}
