// The details rail: a fixed calendar card and the features still to come.

import { X } from "lucide-preact";

interface DetailsRailProps {
  onClose(): void;
  onAboutLocalAi(): void;
}

export function DetailsRail({ onClose, onAboutLocalAi }: DetailsRailProps) {
  return (
    <aside class="rightpane" aria-label="Details">
      <div class="railheading">
        <h2>Calendar</h2>
        <button type="button" class="iconbutton" aria-label="Close details panel" onClick={onClose}>
          <X size={14} aria-hidden="true" />
        </button>
      </div>
      <div class="dateblock">
        <small>FRIDAY</small>
        <strong>16</strong>
        <small>October 2026</small>
      </div>
      <hr />
      <div class="radar">
        <p class="railtitle">
          ON YOUR RADAR <span class="badge">PLANNED</span>
        </p>
        <p>Calendar and invitation assistance will arrive after the mail foundation is stable.</p>
      </div>
      <div class="card assistant">
        <p class="railtitle">
          <span class="mark" aria-hidden="true">
            ✳
          </span>
          AI Assistant <span class="badge">PLANNED</span>
        </p>
        <p>Summaries, thoughtful drafts, and action items. Right on your device.</p>
        <span class="badge muted">MODEL NOT INSTALLED</span>
        <button type="button" class="secondary" onClick={onAboutLocalAi}>
          About local AI
        </button>
      </div>
      <div class="card">
        <p class="railtitle">Private by design</p>
        <p>Mail sync talks to your chosen provider. AI will run locally.</p>
      </div>
    </aside>
  );
}
