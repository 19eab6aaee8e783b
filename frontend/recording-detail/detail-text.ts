// What a recording's page says in words: the final pass's state and errors,
// durations, times and days, and which panes it shows.

export type Tab = "transcript" | "notes" | "summary" | "enhanced";

/** Maps a final-pass error to the title and description the user sees. */
export function finalisationError(text: string): { title: string; description: string } {
  if (text === "Quillory returned no transcript segments" || text === "Deepgram returned no transcript segments") {
    return {
      title: "No transcript returned",
      description: "No speech was transcribed. Play the recording to check for audible speech, then retry transcription if needed. Check your microphone and system audio if the recording is silent.",
    };
  }
  return { title: "Final transcript incomplete", description: text };
}

export function finalisingKind(backend: string | null): string {
  const b = backend ?? "";
  if (b === "ql_transcription") return "Quillory transcript";
  if (b === "deepgram") return "Deepgram transcript";
  if (b === "parakeet") return "Parakeet transcript";
  if (b === "whisper") return "Whisper transcript";
  if (b === "apple_speech") return "Apple Speech transcript";
  if (b === "openai" || b.startsWith("openai:")) return "OpenAI transcript";
  if (b === "groq" || b.startsWith("groq:")) return "Groq transcript";
  return "transcript";
}

/** The header's duration text: the same words as the cloud media card's. */
export { mediaDurationText as durationText } from "../workspace/media-card";

export const timeOf = (ms: number) => new Date(ms).toLocaleTimeString("en-US", { hour: "numeric", minute: "2-digit", hour12: true });
export const dayOf = (ms: number) => new Date(ms).toLocaleDateString("en-GB", { weekday: "short", day: "numeric", month: "short", year: "numeric" });

export function visibleTabs(o: { snippet: boolean; live: boolean; aiReady: boolean; hasContent: boolean; hasEnhanced: boolean }): Tab[] {
  const tabs: Tab[] = ["transcript"];
  if (o.snippet) return tabs;
  tabs.push("notes");
  if (!o.live && o.aiReady && o.hasContent) tabs.push("summary");
  if ((!o.live && o.aiReady && o.hasContent) || o.hasEnhanced) tabs.push("enhanced");
  return tabs;
}

export const TAB_LABELS: Record<Tab, string> = { transcript: "Transcript", notes: "Notes", summary: "Summary", enhanced: "Enhanced Notes" };
