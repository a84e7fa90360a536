import { PanelRight, Settings, Shield } from "lucide-preact";
import type { Folder } from "../list/listedConversations";

interface TopBarProps {
  activeFolder: Folder;
  onToggleDetails(): void;
  onSettings(): void;
}

export function TopBar({ activeFolder, onToggleDetails, onSettings }: TopBarProps) {
  return (
    <header class="topbar">
      <nav class="crumbs" aria-label="Breadcrumb">
        <span>Workspace</span>
        <span class="divider">/</span>
        <strong>{activeFolder}</strong>
      </nav>
      <span class="private">
        <Shield size={14} aria-hidden="true" /> Your data stays private
      </span>
      <button type="button" class="iconbutton" aria-label="Toggle details panel" onClick={onToggleDetails}>
        <PanelRight size={16} aria-hidden="true" />
      </button>
      <button type="button" class="iconbutton" aria-label="Open settings" onClick={onSettings}>
        <Settings size={16} aria-hidden="true" />
      </button>
    </header>
  );
}
