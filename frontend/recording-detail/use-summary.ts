// The Summary and Enhanced Notes panes' state: which saved summary is shown,
// generation (quick, detailed, action items or from a template) with the
// core's progress events, the model stamp written into each summary file,
// and the enhanced notes.

import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { trackEvent } from "../shell/analytics";
import { errorText, invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { buildTemplateSummaryInstructions, type SummaryTemplateEntry } from "../settings/templates/summary-templates";
import { collectTokens, finalText, newRequestId, type TokenStream } from "./llm-stream";
import {
  IDLE_PROGRESS,
  modelStampLine,
  normaliseActionItems,
  QUICK_SUMMARIES,
  stripModelStamp,
  summaryCandidates,
  type ProgressStage,
  type QuickSummaryType,
  type SummaryProgress,
} from "./notes-summary";

export interface LoadedSummary {
  document: string;
  type: string;
  stamp: string | null;
}

export interface SummaryOptions {
  recordingId: string;
  templates: readonly SummaryTemplateEntry[];
  /** Generation may start: not live and the transcript has content. */
  canGenerate: boolean;
  onShowSummary(): void;
}

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const STAGES = new Set(["chunking", "summarizing", "synthesizing"]);

/** Reads the summarization backend ("unknown" on failure) and follows its changes. */
export function useSummarizationBackend(): string {
  const [backend, setBackend] = useState("unknown");
  const read = useCallback(() => {
    invoke("get_summarization_backend")
      .then((b) => setBackend(b || "unknown"))
      .catch(() => setBackend("unknown"));
  }, []);
  useEffect(read, [read]);
  useListen("summarization-backend-changed", read, "RecordingDetail");
  return backend;
}

export function useSummary({ recordingId, templates, canGenerate, onShowSummary }: SummaryOptions) {
  const [summary, setSummary] = useState<LoadedSummary | null>(null);
  const [generating, setGenerating] = useState(false);
  const [progress, setProgress] = useState<SummaryProgress>(IDLE_PROGRESS);
  const backend = useSummarizationBackend();
  const alive = useRef(true);
  const busy = useRef(false);
  const loadSeq = useRef(0);
  const showRef = useRef(onShowSummary);
  showRef.current = onShowSummary;
  // The candidates change only when the templates' summary types do.
  const templateTypes = templates.map((t) => t.summaryType).join("\n");
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const load = useCallback(async (): Promise<boolean> => {
    const seq = ++loadSeq.current;
    let defaultType: string | null = null;
    try {
      defaultType = (await invoke("get_default_summary_type")) || null;
    } catch {
      // no default type
    }
    let found: { text: string; type: string } | null = null;
    for (const type of summaryCandidates(defaultType, templateTypes.split("\n").map((summaryType) => ({ summaryType })))) {
      try {
        const t = await invoke("load_recording_summary_file", { recordingId, summaryType: type });
        if (t.trim()) {
          found = { text: t, type };
          break;
        }
      } catch {
        // the next candidate
      }
    }
    if (!found) {
      let artifacts: string[] = [];
      try {
        artifacts = await invoke("list_recording_summary_artifact_types", { recordingId });
      } catch {
        artifacts = [];
      }
      for (const type of artifacts) {
        try {
          const t = await invoke("load_recording_summary_artifact_file", { recordingId, artifactType: type });
          if (t.trim()) {
            found = { text: t, type };
            break;
          }
        } catch {
          // the next artifact
        }
      }
    }
    if (!alive.current || seq !== loadSeq.current) return false;
    if (!found) {
      setSummary(null);
      return false;
    }
    const { document, stamp } = stripModelStamp(found.text);
    setSummary({ document, type: found.type, stamp });
    return true;
  }, [recordingId, templateTypes]);

  useEffect(() => {
    void load();
  }, [load]);

  const mine = (payload: unknown) => !!payload && typeof payload === "object" && (payload as { recording_id?: unknown }).recording_id === recordingId;
  const reloadAndShow = () =>
    void load().then((shown) => {
      if (shown) showRef.current();
    });
  useListen<Record<string, unknown>>(
    "summary-generation-started",
    ({ payload }) => {
      if (!mine(payload)) return;
      setGenerating(true);
      showRef.current();
      setProgress({ stage: "summarizing", current: 0, total: 0 });
    },
    "RecordingDetail",
  );
  useListen<Record<string, unknown>>(
    "llm-progress",
    ({ payload }) => {
      if (!mine(payload) || !STAGES.has(payload.stage as string)) return;
      setGenerating(true);
      showRef.current();
      setProgress({ stage: payload.stage as ProgressStage, current: num(payload.current), total: num(payload.total) });
    },
    "RecordingDetail",
  );
  useListen<Record<string, unknown>>(
    "llm-synthesis-start",
    ({ payload }) => {
      if (!mine(payload)) return;
      setGenerating(true);
      showRef.current();
      setProgress({ stage: "synthesizing", current: num(payload.total), total: num(payload.total) });
    },
    "RecordingDetail",
  );
  useListen<Record<string, unknown>>(
    "summary-generation-finished",
    ({ payload }) => {
      if (!mine(payload)) return;
      setProgress(IDLE_PROGRESS);
      if (!busy.current) setGenerating(false);
      reloadAndShow();
    },
    "RecordingDetail",
  );
  useListen<Record<string, unknown>>(
    "summary-generation-failed",
    ({ payload }) => {
      if (!mine(payload)) return;
      setProgress(IDLE_PROGRESS);
      if (!busy.current) setGenerating(false);
    },
    "RecordingDetail",
  );
  // The local model answers one request at a time: this one waits its turn,
  // and the first piece of its answer ends the wait.
  const current = useRef<{ requestId: string; start: SummaryProgress } | null>(null);
  const ours = (payload: unknown) => !!current.current && !!payload && typeof payload === "object" && (payload as { requestId?: unknown }).requestId === current.current.requestId;
  useListen<Record<string, unknown>>(
    "llm-waiting",
    ({ payload }) => {
      if (!ours(payload)) return;
      // A recording's transcription comes first on this machine: the page says so.
      const stage = payload.reason === "transcription" ? "waiting-transcription" : "waiting";
      setProgress({ stage, current: num(payload.ahead), total: 0 });
    },
    "RecordingDetail",
  );
  useListen<Record<string, unknown>>(
    "llm-token",
    ({ payload }) => {
      if (ours(payload))
        setProgress((p) => ((p.stage === "waiting" || p.stage === "waiting-transcription") && current.current ? current.current.start : p));
    },
    "RecordingDetail",
  );
  useListen<Record<string, unknown>>("summary-auto-generated", ({ payload }) => mine(payload) && reloadAndShow(), "RecordingDetail");

  /** Runs one generation: `call` gets the request id; the result becomes the document under `heading`. */
  const run = async (o: { type: string; heading: string; analytics: [string, Record<string, unknown>]; start: SummaryProgress; call: (requestId: string) => Promise<string>; normalise?: (t: string) => string; saved: string; failureLog?: string }) => {
    if (busy.current || !canGenerate) return;
    busy.current = true;
    trackEvent(o.analytics[0], o.analytics[1]);
    setGenerating(true);
    showRef.current();
    setProgress(o.start);
    let stream: TokenStream | null = null;
    try {
      const requestId = newRequestId();
      current.current = { requestId, start: o.start };
      stream = await collectTokens(requestId);
      const answer = await o.call(requestId);
      stream.stop();
      let result = finalText(answer, stream);
      if (o.normalise) result = o.normalise(result);
      if (!result) {
        toast.error("Failed to generate summary", { description: "No output was generated." });
        return;
      }
      const document = `# ${o.heading}\n\n${result}`;
      const stampedBackend = backend;
      await invoke("save_recording_summary_file", { recordingId, summaryType: o.type, content: `${modelStampLine(stampedBackend)}\n${document}` });
      if (!alive.current) return;
      setSummary({ document, type: o.type, stamp: stampedBackend });
      showRef.current();
      toast.success("Summary saved", { description: o.saved });
    } catch (error) {
      if (o.failureLog) console.error(o.failureLog, error);
      toast.error("Failed to generate summary", { description: errorText(error) });
    } finally {
      stream?.stop();
      current.current = null;
      busy.current = false;
      if (alive.current) {
        setGenerating(false);
        setProgress(IDLE_PROGRESS);
      }
    }
  };

  const generate = (type: QuickSummaryType) => {
    if (generating) return;
    const q = QUICK_SUMMARIES[type];
    void run({
      type,
      heading: q.heading,
      analytics: ["generate_summary_document", { type }],
      start: { stage: type === "detailed" ? "chunking" : "summarizing", current: 0, total: 0 },
      call: (requestId) => {
        const args = { recordingId, requestId };
        if (type === "quick") return invoke("summarize_transcript", { ...args, style: "bullets" });
        if (type === "detailed") return invoke("progressive_summarize", args);
        return invoke("extract_action_items", args);
      },
      normalise: type === "action_items" ? normaliseActionItems : undefined,
      saved: `${q.label} saved to recording folder`,
    });
  };

  const generateFromTemplate = (entry: SummaryTemplateEntry) => {
    if (generating) return;
    if (!entry.summaryType) {
      toast.error("This Quillory template is not available in the current workspace");
      return;
    }
    void run({
      type: entry.summaryType,
      heading: entry.name,
      analytics: ["generate_summary_from_template", { templateId: entry.sourceId, templateSource: entry.source }],
      start: { stage: "summarizing", current: 0, total: 0 },
      call: (requestId) => {
        const args = { recordingId, style: buildTemplateSummaryInstructions(entry), requestId };
        return invoke("summarize_transcript", args);
      },
      saved: `${entry.name} summary saved to recording folder`,
      failureLog: "Failed to generate summary from template:",
    });
  };

  return { summary, generating, progress, backend, generate, generateFromTemplate };
}

export interface EnhancedOptions {
  recordingId: string;
  canEnhance: boolean;
  notes: () => string;
  onShowEnhanced(): void;
  onShowNotes(): void;
}

export function useEnhancedNotes({ recordingId, canEnhance, notes, onShowEnhanced, onShowNotes }: EnhancedOptions) {
  const [document, setDocument] = useState<string | null>(null);
  const [enhancing, setEnhancing] = useState(false);
  const busy = useRef(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    invoke("load_recording_enhanced_notes_file", { recordingId })
      .then((t) => alive.current && setDocument(t.trim() ? t : null))
      .catch(() => alive.current && setDocument(null));
    return () => {
      alive.current = false;
    };
  }, [recordingId]);

  const enhance = async () => {
    if (busy.current || !canEnhance) return;
    const text = notes().trim();
    if (!text) {
      toast.error("No notes to enhance", { description: "Write some notes first, then click Enhance." });
      onShowNotes();
      return;
    }
    busy.current = true;
    trackEvent("enhance_notes", { note_length: text.length });
    setEnhancing(true);
    onShowEnhanced();
    let stream: TokenStream | null = null;
    try {
      const requestId = newRequestId();
      stream = await collectTokens(requestId);
      const args = { recordingId, notes: text, requestId };
      const answer = await invoke("enhance_notes", args);
      stream.stop();
      const result = finalText(answer, stream);
      if (!result) {
        toast.error("Failed to enhance notes", { description: "No output was generated." });
        return;
      }
      const doc = `# Enhanced Notes\n\n${result}`;
      if (alive.current) setDocument(doc);
      await invoke("save_recording_enhanced_notes_file", { recordingId, content: doc });
      toast.success("Enhanced notes saved", { description: "Saved to the recording folder as enhanced_notes.md" });
    } catch (error) {
      toast.error("Failed to enhance notes", { description: errorText(error) });
    } finally {
      stream?.stop();
      busy.current = false;
      if (alive.current) setEnhancing(false);
    }
  };
  return { document, enhancing, enhance };
}
