// Controls of features still to come: each only says so in the status line.

export const placeholderTexts = {
  calendar: "Calendar is planned for Phase 3c. No events or RSVPs are created.",
  templates: "Local templates are planned for the rich composer milestone.",
  mailMerge: "Reviewed, per-recipient mail merge is planned for Phase 3b.",
  accounts: "Connect a synthetic test account in Settings to start syncing.",
  localAi: "On-device AI is a later milestone. No cloud fallback is used.",
} as const;

export const demoStatusText = "Synthetic demo · no account connected";
export const demoRefreshText = "Demo inbox is ready. Connect a test account in Settings.";
