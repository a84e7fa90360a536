// The dark column on the left: brand, new message, the account, the mailbox
// views, features still to come, and the profile line.

import {
  Archive,
  Calendar,
  ChevronRight,
  FileText,
  Inbox,
  Layers,
  Mail,
  Plus,
  Send,
  Settings,
  Trash2,
  Users,
  type LucideIcon,
} from "lucide-preact";
import type { Folder } from "../list/listedConversations";
import { placeholderTexts } from "../placeholders";
import { appVersion } from "../version";

interface SidebarProps {
  activeFolder: Folder;
  inboxCount: number;
  /** The connected account's address, none in demo mode. */
  accountEmail: string | null;
  onFolder(folder: Folder): void;
  onCompose(): void;
  onSettings(): void;
  onOutbox(): void;
  onPlaceholder(text: string): void;
}

const views: { name: Folder | "Drafts"; icon: LucideIcon }[] = [
  { name: "Inbox", icon: Inbox },
  { name: "Sent", icon: Send },
  { name: "Drafts", icon: FileText },
  { name: "Archive", icon: Archive },
  { name: "Trash", icon: Trash2 },
];

const comingSoon: { name: string; icon: LucideIcon; text: string }[] = [
  { name: "Calendar", icon: Calendar, text: placeholderTexts.calendar },
  { name: "Templates", icon: Layers, text: placeholderTexts.templates },
  { name: "Mail merge", icon: Users, text: placeholderTexts.mailMerge },
];

const sampleAccounts = ["Local test account", "Synthetic demo"];

export function Sidebar(props: SidebarProps) {
  return (
    <aside class="sidebar">
      <a class="brand" href="#" onClick={(event) => event.preventDefault()}>
        <span class="mark">///</span>
        <span class="brandname">
          TAVRIN<span class="light">/mail</span>
        </span>
      </a>
      {/* Named on its own: narrow windows hide its words and leave the icon. */}
      <button class="primary newmessage" type="button" aria-label="New message" onClick={props.onCompose}>
        <Plus size={15} aria-hidden="true" />
        <span class="label">New message</span>
        <kbd>N</kbd>
      </button>
      <button class="account" type="button" onClick={props.onSettings}>
        <span class="avatar" aria-hidden="true">
          Y
        </span>
        <span class="label">
          <strong>{props.accountEmail !== null ? "Test account" : "Your workspace"}</strong>
          <small>{props.accountEmail ?? "Local demo"}</small>
        </span>
      </button>
      <p class="section">MAILBOX</p>
      <nav aria-label="Mailbox">
        {views.map(({ name, icon: Icon }) => (
          <button
            type="button"
            class={name === props.activeFolder ? "view current" : "view"}
            aria-current={name === props.activeFolder ? "page" : undefined}
            title={name}
            onClick={() => (name === "Drafts" ? props.onCompose() : props.onFolder(name))}
          >
            <Icon size={15} aria-hidden="true" />
            <span class="label">{name}</span>
            {name === "Inbox" && <span class="count">{props.inboxCount}</span>}
          </button>
        ))}
        <button type="button" class="view" title="Outbox" onClick={props.onOutbox}>
          <Mail size={15} aria-hidden="true" />
          <span class="label">Outbox</span>
        </button>
      </nav>
      <p class="section">WORKSPACE</p>
      <nav aria-label="Workspace">
        {comingSoon.map(({ name, icon: Icon, text }) => (
          <button type="button" class="view" title={name} onClick={() => props.onPlaceholder(text)}>
            <Icon size={15} aria-hidden="true" />
            <span class="label">{name}</span>
            <span class="soon">Soon</span>
          </button>
        ))}
      </nav>
      <p class="section">
        ACCOUNTS <span class="plus">+</span>
      </p>
      <nav aria-label="Accounts">
        {sampleAccounts.map((name) => (
          <button
            type="button"
            class="view"
            title={name}
            onClick={() => props.onPlaceholder(placeholderTexts.accounts)}
          >
            <ChevronRight size={15} aria-hidden="true" />
            <span class="label">{name}</span>
          </button>
        ))}
      </nav>
      <div class="sidebarfoot">
        <p class="note">
          <strong>Yours. On your device.</strong>
          <span>No cloud AI. No tracking.</span>
        </p>
        <button type="button" class="view" title="Settings" onClick={props.onSettings}>
          <Settings size={15} aria-hidden="true" />
          <span class="label">Settings</span>
        </button>
        <div class="profile">
          <span class="avatar" aria-hidden="true">
            Y
          </span>
          <span class="label">
            <strong>Your local workspace</strong>
            <small>Early development · v{appVersion}</small>
          </span>
        </div>
      </div>
    </aside>
  );
}
