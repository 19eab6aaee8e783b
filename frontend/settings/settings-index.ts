// The settings frame's tabs and the fixed index of settings its search looks
// through. An entry's id is also the `data-setting-id` that the tab puts on
// that setting's row, which is how a jump finds it on screen.

import type { PlatformName } from "../shell/platform";

export type SettingsTabId = "general" | "dictation" | "calendar" | "account" | "ai" | "templates" | "appearance" | "about";
/** A tab, or the changelog shown in the tabs' place. */
export type SettingsView = SettingsTabId | "changelog";

export interface SettingsTab {
  id: SettingsView;
  label: string;
  subtitle: string;
}

export const SETTINGS_TABS: readonly (SettingsTab & { id: SettingsTabId })[] = [
  { id: "general", label: "General", subtitle: "Configure audio devices and recording preferences" },
  { id: "dictation", label: "Dictation & Snippets", subtitle: "Controls for voice dictation behavior and snippet display" },
  { id: "calendar", label: "Calendar", subtitle: "Connect your calendar for meeting detection" },
  { id: "account", label: "Integrations", subtitle: "Sign in, upload, and connect integrations" },
  { id: "ai", label: "AI & Models", subtitle: "Configure AI engines and manage local models" },
  { id: "templates", label: "Templates", subtitle: "Manage your summary templates and automation defaults" },
  { id: "appearance", label: "Appearance", subtitle: "Customize how Quillory looks" },
  { id: "about", label: "About", subtitle: "Version info and updates" },
];

export const CHANGELOG_TAB: SettingsTab = { id: "changelog", label: "Changelog", subtitle: "What's new in Quillory Dozovoza" };

/** The view a tab id names; an unknown or missing id shows General. */
export function settingsViewOf(id: unknown): SettingsView {
  if (id === "changelog") return "changelog";
  return SETTINGS_TABS.find((t) => t.id === id)?.id ?? "general";
}

export function settingsTab(view: SettingsView): SettingsTab {
  return view === "changelog" ? CHANGELOG_TAB : (SETTINGS_TABS.find((t) => t.id === view) ?? SETTINGS_TABS[0]!);
}

/** The one disclosure that hides index entries: the AI tab's "Other models". */
export type SettingsDisclosure = "other-models";

export interface SettingsIndexEntry {
  id: string;
  tab: SettingsTabId;
  section: string;
  title: string;
  description?: string;
  keywords?: readonly string[];
  requiresDisclosure?: SettingsDisclosure;
  platforms?: readonly PlatformName[];
}

type Row = [tab: SettingsTabId, id: string, title: string, section: string, description: string | null, keywords: readonly string[], extra?: Partial<SettingsIndexEntry>];

const OTHER_MODELS = { requiresDisclosure: "other-models" } as const;

// In index order; the order only matters for equal scores with equal titles.
const ROWS: readonly Row[] = [
  ["general", "microphone-device", "Microphone", "Audio Devices", "Which microphone to record from", ["mic", "input", "audio device"]],
  ["general", "speaker-device", "System audio", "Audio Devices", "Which output device to capture system audio from", ["speaker", "output", "loopback"]],
  ["general", "audio-quality", "Audio quality", "Audio Devices", "Recording sample rate", ["sample rate", "khz", "44.1", "48"]],
  ["general", "auto-transcribe", "Auto-transcribe recordings", "Quick Settings", null, ["transcript", "automatic"]],
  ["general", "launch-at-login", "Launch at login", "Quick Settings", null, ["autostart", "startup", "boot"]],
  ["general", "offline-mode", "Offline mode", "Quick Settings", null, ["no cloud", "local only"]],
  ["general", "auto-open-notes", "Open Notes automatically", "Quick Settings", "Open the live Notes tab when a call starts", ["notes", "live notes", "recording page"]],
  ["general", "recording-window-behavior", "Recording window behavior", "Quick Settings", "Keep your window size or temporarily use a compact notes view", ["notes", "window size", "resize", "compact", "dock right"]],
  ["general", "ask-for-rating", "Ask for rating after recordings", "Quick Settings", null, ["post-call rating", "feedback prompt"]],
  ["general", "mid-recording-notification", "Notify when a new meeting starts mid-recording", "Quick Settings", null, ["back-to-back", "split"]],
  ["general", "mid-recording-behavior", "When a meeting starts mid-recording", "Quick Settings", "Prompt, auto-split, or keep as one recording", ["back-to-back", "auto-split"]],
  ["general", "storage-usage", "Storage usage", "Storage", "Disk space used by recordings", ["disk", "space"]],
  ["general", "recording-location", "Recording location", "Storage", "Folder where recordings are saved", ["folder", "path", "directory", "save location"]],
  ["general", "compress-audio", "Compress local audio", "Storage", null, ["file size", "compression"]],
  ["general", "keep-audio-files", "Keep audio files locally", "Storage", null, ["delete audio", "retention"]],
  ["general", "auto-delete", "Auto-delete old recordings", "Storage", "Remove recordings after a number of days", ["retention", "cleanup", "days"]],
  ["general", "meeting-detection", "Enable meeting detection", "Meeting Detection", null, ["detect meetings", "zoom", "meet", "teams"]],
  ["general", "advanced-detection", "Advanced detection (browser URLs)", "Meeting Detection", null, ["browser", "url", "automation"]],
  ["general", "auto-record", "When a meeting starts", "Meeting Detection", "Automatically start live notes or ask first; avoid duplicate cloud capture when a bot is present", ["automatic recording", "start recording", "bot", "deduplication"]],
  ["general", "detection-sensitivity", "Detection sensitivity", "Meeting Detection", null, ["confidence", "threshold"]],
  ["general", "auto-record-threshold", "Auto-record threshold", "Meeting Detection", null, ["confidence"]],
  ["general", "auto-stop", "Auto-stop when meeting ends", "Meeting Detection", "Stop after confirmed meeting-end evidence or a configured fixed timeout", ["auto", "grace period", "stop recording"]],
  ["general", "menu-bar-mode", "Hide recorder bar", "Meeting Detection", "Keep the recorder bar hidden until opened manually", ["menu bar mode", "hide bar", "hide notch"]],
  ["general", "test-meeting-detection", "Test meeting detection", "Meeting Detection", null, ["debug detection"]],
  ["dictation", "snippet-transcript-preview", "Show transcript preview", "Snippets", null, ["snippet preview"]],
  ["dictation", "push-to-talk", "Push-to-talk dictation", "Dictation", null, ["hotkey", "hold key", "dictate"]],
  ["dictation", "push-to-talk-key", "Push-to-talk key", "Dictation", null, ["fn", "option", "control", "hotkey"]],
  ["dictation", "dictation-auto-paste", "Auto-paste after dictation", "Dictation", null, ["paste", "accessibility"]],
  ["dictation", "dictation-finalize-mode", "Finalize mode", "Dictation", "Paste immediately and tidy in place, wait for cleanup, or paste raw only", ["raw", "cleanup", "fast", "latency", "paste"]],
  ["dictation", "snippet-cleaner-platform", "Snippet cleaner platform", "Snippet Cleaner", "Which AI engine cleans up dictated text", ["model", "llm", "apple", "openai", "groq"]],
  ["dictation", "snippet-cleaner-model", "Snippet cleaner model", "Snippet Cleaner", null, ["llm"]],
  ["dictation", "snippet-cleaner-instructions", "Custom cleanup instructions", "Snippet Cleaner", null, ["prompt", "style"]],
  ["calendar", "calendar-detection", "Use calendar for meeting detection", "Meeting Detection", null, ["calendar events", "auto-record", "Quillory managed"]],
  ["calendar", "take-notes-popup", "Take-notes pop-up", "Meeting Detection", "Prompt to take notes when a meeting starts", ["meeting note prompt", "reminder"]],
  ["calendar", "calendar-access", "Calendar access", "Calendar Access", "Connect or disconnect calendar access", ["permission", "connect", "disconnect", "eventkit", "grant"]],
  ["calendar", "calendar-selection", "Which calendars to use", "Your Calendars", null, ["select calendars", "work calendar"]],
  ["account", "quillory-account", "Quillory account", "Quillory Account", "Sign in, sign out, or use an access token", ["login", "logout", "sign in", "token", "auth"]],
  ["account", "workspace", "Workspace", "Quillory Account", null, ["organization", "team"]],
  ["account", "auto-upload", "Auto upload", "Quillory Account", "Upload recordings to Quillory automatically", ["cloud", "sync"]],
  ["account", "screen-recording-public-links", "Public screen recording links", "Quillory Account", "Let anyone with the copied link view auto-uploaded screen recordings", ["loom", "share", "public", "video"]],
  ["account", "screen-recording-auto-open", "Open screen recording when ready", "Quillory Account", "Open the copied share link after the video is ready to view", ["loom", "browser", "share", "video"]],
  ["account", "upload-retention", "After a verified upload", "Quillory Account", "Ask, keep, or delete local media after Quillory confirms an upload is ready", ["retention", "delete local copy", "keep local copy", "storage"]],
  ["account", "video-meeting-recording", "Video meeting recording", "Video Meeting Recording", "Record video meetings via Quillory", ["dazize", "capture mode", "video"]],
  ["account", "notion-connection", "Notion connection", "Notion", null, ["connect notion", "export"]],
  ["account", "notion-parent-page", "Notion default parent page", "Notion", null, ["page", "destination"]],
  ["account", "notion-export-mode", "Notion export mode", "Notion", "Use defaults or ask every time", ["ask every time"]],
  ["account", "notion-default-content", "Notion default content", "Notion", "Include notes, summary, or transcript by default", ["include transcript", "include summary"]],
  ["ai", "transcription-backend", "Transcription engine", "Transcription", "On-device, Quillory, or your own API key", ["whisper", "parakeet", "deepgram", "speech", "on-device", "stt"]],
  ["ai", "transcription-language", "Transcription language", "Transcription", null, ["language", "spanish", "english", "auto-detect"]],
  ["ai", "llm-backend", "AI Assistant model", "AI Engines", "Which AI engine answers questions about recordings", ["llm", "apple intelligence", "ollama", "openai", "anthropic", "groq", "llama", "chat"]],
  ["ai", "summarization-backend", "Summarization model", "AI Engines", "Which AI engine generates summaries and action items", ["llm", "summary", "apple intelligence", "ollama", "openai", "anthropic", "groq", "llama"]],
  ["ai", "other-models", "Other models", "AI & Models", "Reveal local and bring-your-own-key model options", ["alternative models"]],
  ["ai", "parakeet-models", "Parakeet models", "Local Transcription Models", "Install or remove on-device Parakeet transcription models", ["sherpa", "offline transcription"], OTHER_MODELS],
  ["ai", "whisper-models", "Whisper models", "Local Transcription Models", "Install or remove on-device Whisper transcription models", ["offline transcription", "local transcription"], OTHER_MODELS],
  ["ai", "local-llm-models", "Download local AI models", "Local AI Models", "Install or remove on-device models for chat and summaries", ["gguf", "llama", "offline", "download model", "local model"], OTHER_MODELS],
  ["ai", "cloud-api-keys", "API keys", "API Keys", "Bring your own OpenAI, Anthropic, Groq, or Deepgram key", ["openai", "anthropic", "groq", "deepgram", "byok", "key"], OTHER_MODELS],
  ["ai", "diarization", "Speaker identification", "Speaker Identification", "Label who said what in transcripts", ["diarization", "speakers", "voices"], OTHER_MODELS],
  ["templates", "auto-generate-titles", "Auto-generate titles", "Summary Automation", null, ["naming", "recording title"]],
  ["templates", "auto-summarize", "Auto-summarize recordings", "Summary Automation", null, ["automatic summary", "summary type", "action items"]],
  ["templates", "builtin-templates", "Built-in templates", "Templates", null, ["summary template"]],
  ["templates", "custom-templates", "Custom templates", "Templates", "Create and edit your own summary templates", ["new template", "edit template"]],
  ["appearance", "theme", "Theme", "Appearance", "Dark or light", ["dark mode", "light mode"]],
  ["appearance", "window-style", "Window style", "Window", "Floating bar or notch mode", ["notch", "floating bar"]],
  ["appearance", "dictation-bar-visibility", "Dictation bar visibility", "Window", "Show the bar only when dictating or always", ["always on"]],
  ["appearance", "hide-dock-icon", "Hide Dock icon", "Window", null, ["dock", "menu bar only"], { platforms: ["macos"] }],
  ["about", "app-updates", "Version & updates", "About", "Check for and install updates", ["check for updates", "version", "upgrade"]],
  ["about", "beta-updates", "Beta updates", "About", null, ["prerelease", "early access"]],
  ["about", "zoom-mic-fix", "Zoom mic fix", "Troubleshooting", "Fix audio after Zoom grabs the microphone", ["coreaudiod", "no audio"]],
  ["about", "developer-mode", "Developer mode", "Troubleshooting", "Logs, diagnostics, and advanced tools", ["debug", "logs", "staging", "diagnostics"]],
  ["about", "auto-trigger-history", "Auto-trigger history", "Troubleshooting", "Review why meeting detection automatically started or stopped a recording", ["auto record", "meeting detector", "debug", "why recording", "trigger log"]],
  ["about", "meeting-debug-indicator", "Floating auto-trigger status", "Troubleshooting", "Show or hide the compact meeting-signal watcher", ["waiting for meeting signal", "floating debug", "watcher", "indicator"]],
  ["about", "quit-app", "Quit application", "About", null, ["exit", "close app"]],
];

export const SETTINGS_INDEX: readonly SettingsIndexEntry[] = ROWS.map(([tab, id, title, section, description, keywords, extra]) => ({
  id,
  tab,
  section,
  title,
  ...(description !== null ? { description } : {}),
  ...(keywords.length > 0 ? { keywords } : {}),
  ...extra,
}));

export function indexEntry(id: string): SettingsIndexEntry | undefined {
  return SETTINGS_INDEX.find((e) => e.id === id);
}

export interface SettingsSearchResult {
  /** The setting's id, or "section:" and the tab id for a tab result. */
  id: string;
  tab: SettingsTabId;
  title: string;
  /** The setting to jump to; null for a tab result. */
  settingId: string | null;
  sectionOnly: boolean;
}

export interface SearchScope {
  hiddenDisclosures: ReadonlySet<string>;
  platform: PlatformName;
}

/** The query's lower-cased tokens; a blank query has none. */
export function queryTokens(query: string): string[] {
  const trimmed = query.trim().toLowerCase();
  return trimmed.length === 0 ? [] : trimmed.split(/\s+/);
}

/** 3 when the title starts with the token, 2 when it holds it, 1 when another field does; 0 is no match. */
function tokenScore(entry: SettingsIndexEntry, token: string): number {
  const title = entry.title.toLowerCase();
  if (title.startsWith(token)) return 3;
  if (title.includes(token)) return 2;
  const others = [entry.section, entry.description ?? "", ...(entry.keywords ?? [])];
  return others.some((text) => text.toLowerCase().includes(token)) ? 1 : 0;
}

/**
 * The results for a query: tabs whose label holds any token first, then
 * the settings in which every token matches, best score first (ties by
 * title). Entries behind a hidden disclosure or for another platform are
 * left out.
 */
export function searchSettings(query: string, scope: SearchScope): SettingsSearchResult[] {
  const tokens = queryTokens(query);
  if (tokens.length === 0) return [];
  const scored: { entry: SettingsIndexEntry; score: number }[] = [];
  for (const entry of SETTINGS_INDEX) {
    if (entry.requiresDisclosure && scope.hiddenDisclosures.has(entry.requiresDisclosure)) continue;
    if (entry.platforms && !entry.platforms.includes(scope.platform)) continue;
    let score = 0;
    let matched = true;
    for (const token of tokens) {
      const s = tokenScore(entry, token);
      if (s === 0) {
        matched = false;
        break;
      }
      score += s;
    }
    if (matched) scored.push({ entry, score });
  }
  scored.sort((a, b) => b.score - a.score || a.entry.title.localeCompare(b.entry.title));
  const tabs: SettingsSearchResult[] = SETTINGS_TABS.filter((t) => tokens.some((token) => t.label.toLowerCase().includes(token))).map((t) => ({
    id: `section:${t.id}`,
    tab: t.id,
    title: t.label,
    settingId: null,
    sectionOnly: true,
  }));
  return [...tabs, ...scored.map(({ entry }) => ({ id: entry.id, tab: entry.tab, title: entry.title, settingId: entry.id, sectionOnly: false }))];
}

/**
 * The stretches of `title` to mark for `query`: every occurrence of every
 * token, case-insensitive, with overlapping or touching stretches merged.
 * Each is [start, end) in the title's characters, in order.
 */
export function highlightRanges(title: string, query: string): [number, number][] {
  const lower = title.toLowerCase();
  const found: [number, number][] = [];
  for (const token of queryTokens(query)) {
    for (let at = lower.indexOf(token); at >= 0; at = lower.indexOf(token, at + 1)) found.push([at, at + token.length]);
  }
  found.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  const merged: [number, number][] = [];
  for (const range of found) {
    const last = merged[merged.length - 1];
    if (last && range[0] <= last[1]) last[1] = Math.max(last[1], range[1]);
    else merged.push([range[0], range[1]]);
  }
  return merged;
}
