// AISettings: the AI & Models tab. At the top the readiness of
// transcription and the engine of each AI feature (transcription, its
// language, the assistant and summarization); below, behind "Other models"
// while signed in with a workspace, the blocks that manage local models and
// API keys. Every change of engines or models reloads the whole tab.

import { Loader2, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { language_label } from "../../library/languages";
import { errorText, invoke } from "../../shell/bridge";
import { useListen } from "../../shell/listeners";
import { detectPlatform } from "../../shell/platform";
import { cn } from "../../ui/cn";
import { Notice, SecondaryButton, SettingRow } from "../settings-controls";
import { announceDisclosure, SETTINGS_DISCLOSURE_REQUEST, takeDisclosureRequest } from "../settings-jump";
import { EMPTY_AI_STATE, loadAiState, type AiState } from "./ai-state";
import { AssistantModelMenu, assistantMenuValue } from "./assistant-menu";
import { CloudAPIKeys } from "./cloud-api-keys";
import { DiarizationBlock } from "./diarization-block";
import { chooseAssistantBackend, chooseTranscription, changeTranscriptionLanguage, languageMismatch, switchToMultilingualParakeet, switchToMultilingualWhisper, type AssistantFeature } from "./engine-choices";
import { TranscriptionLanguagePicker } from "./language-picker";
import { LocalLlmModels } from "./local-llm-models";
import { ParakeetBlock } from "./parakeet-block";
import { ReadinessCard } from "./readiness-card";
import { TranscriptionEnginePicker } from "./transcription-engine-picker";
import { WhisperModelsSettings } from "./whisper-models";

const SPEECH_PRIVACY_URL = "x-apple.systempreferences:com.apple.preference.security?Privacy_SpeechRecognition";
const NOTIFICATION_SETTINGS_URL = "x-apple.systempreferences:com.apple.preference.notifications";

/** Whether any of the three engines is off the Quillory backends (which opens "Other models" by itself). */
export function usesOtherModels(state: Pick<AiState, "transcriptionBackend" | "llmBackend" | "summarizationBackend">): boolean {
  return state.transcriptionBackend !== "ql_transcription" || state.llmBackend !== "ql_agent" || state.summarizationBackend !== "ql_agent";
}

export function refreshToastText(state: AiState): { title: string; description: string } {
  const whisper = state.installedWhisper.length;
  const llm = state.installedLlm.length;
  if (state.appleLlm?.available || state.appleSpeech?.available) {
    return { title: "Models refreshed", description: `Apple Intelligence available${whisper + llm > 0 ? ` + ${whisper} Whisper, ${llm} LLM` : ""}` };
  }
  return { title: "Models refreshed", description: `Found ${whisper} Whisper and ${llm} LLM models` };
}

async function requestSpeechPermission(current: string): Promise<void> {
  if (current === "denied" || current === "restricted") {
    for (const url of [SPEECH_PRIVACY_URL, NOTIFICATION_SETTINGS_URL]) {
      try {
        await invoke("open_url", { url });
        return;
      } catch {
        // the next one
      }
    }
    return;
  }
  try {
    const answer = await invoke("request_macos_speech_permission");
    if (answer === "authorized") toast.success("Speech Recognition enabled", { description: "Please restart the app to use macOS Speech Recognition.", duration: 5000 });
    else if (answer === "denied") toast.error("Permission denied", { description: "Enable Speech Recognition in System Settings → Privacy & Security." });
    else if (answer === "not_determined") toast.info("Permission requested", { description: "Please grant Speech Recognition permission in the system dialog, then restart the app.", duration: 5000 });
  } catch (error) {
    toast.error("Failed to request permission", { description: errorText(error) });
  }
}

export function AISettings() {
  const [state, setState] = useState<AiState | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const [otherOpen, setOtherOpen] = useState(false);
  const [openDeviceRequest, setOpenDeviceRequest] = useState(0);
  const [refreshToken, setRefreshToken] = useState(0);
  const loads = useRef(0);
  const autoOpened = useRef(false);
  const platform = detectPlatform();

  const load = useCallback(async (): Promise<AiState | null> => {
    const mine = ++loads.current;
    try {
      const next = await loadAiState();
      if (mine !== loads.current) return null;
      setState(next);
      setRefreshToken((n) => n + 1);
      // After the first load, signed in: "Other models" opens by itself where an engine is not Quillory's.
      if (!autoOpened.current) {
        autoOpened.current = true;
        if (next.signedInWithWorkspace && usesOtherModels(next)) setOtherOpen(true);
      }
      return next;
    } catch (error) {
      console.error("Failed to load AI settings:", error);
      setState((s) => s ?? EMPTY_AI_STATE);
      return null;
    }
  }, []);

  useEffect(() => {
    if (takeDisclosureRequest("other-models")) setOtherOpen(true);
    void load();
    const onRequest = (event: Event) => {
      if ((event as CustomEvent).detail === "other-models" && takeDisclosureRequest("other-models")) setOtherOpen(true);
    };
    window.addEventListener(SETTINGS_DISCLOSURE_REQUEST, onRequest);
    return () => window.removeEventListener(SETTINGS_DISCLOSURE_REQUEST, onRequest);
  }, [load]);

  const signedIn = state?.signedInWithWorkspace ?? false;
  const loaded = state !== null;
  useEffect(() => {
    if (loaded) announceDisclosure("other-models", signedIn && otherOpen);
  }, [loaded, signedIn, otherOpen]);
  useEffect(() => () => announceDisclosure("other-models", false), []);

  useListen("transcription-backend-changed", () => void load(), "AISettings");

  const refresh = async () => {
    setRefreshing(true);
    try {
      const next = await loadAiState();
      setState(next);
      setRefreshToken((n) => n + 1);
      const { title, description } = refreshToastText(next);
      toast.success(title, { description });
    } catch (error) {
      console.error("Failed to load AI settings:", error);
      toast.error("Failed to refresh");
    } finally {
      setRefreshing(false);
    }
  };

  if (!state) {
    return (
      <div data-testid="ai-settings-loading" className="flex justify-center py-10">
        <Loader2 aria-label="Loading AI settings" className="size-6 animate-spin text-[var(--ql-fg-tertiary)]" />
      </div>
    );
  }

  const reload = () => void load();
  const mismatch = languageMismatch(state, state.language);
  const chooseAssistant = (feature: AssistantFeature) => (value: string) => void chooseAssistantBackend(feature, value).then((ok) => ok && reload());
  const showModels = !signedIn || otherOpen;

  return (
    <div data-testid="ai-settings" className="flex flex-col gap-10">
      <section data-setting-id="ai-engines" aria-label="AI Engines" className="flex flex-col gap-3">
        <div className="flex items-start justify-between gap-4">
          <div className="flex flex-col gap-0.5">
            <h2 className="t-title-md">AI Engines</h2>
            <p className="t-body-sm text-[var(--ql-fg-secondary)]">Select which model to use for each feature. Download more models below.</p>
          </div>
          <SecondaryButton onClick={() => void refresh()} disabled={refreshing}>
            <RefreshCw aria-hidden className={cn("size-3.5", refreshing && "animate-spin")} />
            Refresh
          </SecondaryButton>
        </div>
        {state.problems.length > 0 && (
          <Notice tone="warning" title="Some engine settings could not be read">
            <ul data-testid="ai-settings-problems" className="list-disc pl-4">
              {state.problems.map((problem) => (
                <li key={problem}>{problem}</li>
              ))}
            </ul>
          </Notice>
        )}
        {state.readiness && (
          <ReadinessCard
            readiness={state.readiness}
            platform={platform}
            languageMismatch={mismatch !== null}
            onRequestPermission={() => void requestSpeechPermission(state.speechPermission)}
            onUseOnDevice={() => {
              setOpenDeviceRequest((n) => n + 1);
              window.requestAnimationFrame?.(() => document.querySelector('[data-setting-id="transcription-backend"]')?.scrollIntoView?.({ block: "center" }));
            }}
          />
        )}
        <div className="flex flex-col divide-y divide-[var(--ql-border-subtle)] rounded-[var(--ql-radius-lg)] border border-[var(--ql-border-subtle)]">
          <div data-setting-id="transcription">
            <SettingRow settingId="transcription-backend" label="Transcription" description="Convert speech to text during recording">
              <TranscriptionEnginePicker
                state={state}
                platform={platform}
                openDeviceRequest={openDeviceRequest}
                onChoose={(value) => void chooseTranscription(value, state.language)}
                onRequestSpeechPermission={() => void requestSpeechPermission(state.speechPermission)}
                onKeysChanged={reload}
                onReload={reload}
              />
            </SettingRow>
          </div>
          <SettingRow
            settingId="transcription-language"
            label="Language"
            description="Auto-detect or force a specific language"
            control={<TranscriptionLanguagePicker label="Transcription language" value={state.language} onChange={(code) => void changeTranscriptionLanguage(code, state).then((ok) => ok && reload())} />}
          />
          <SettingRow
            settingId="llm-backend"
            label="AI Assistant"
            description="Answer questions about recordings"
            control={<AssistantModelMenu label="AI Assistant" value={assistantMenuValue(state.llmBackend, state.activeLlm)} state={state} platform={platform} onChoose={chooseAssistant("assistant")} />}
          />
          <SettingRow
            settingId="summarization-backend"
            label="Summarization"
            description="Generate summaries and action items"
            control={<AssistantModelMenu label="Summarization" value={assistantMenuValue(state.summarizationBackend, state.activeLlm)} state={state} platform={platform} onChoose={chooseAssistant("summarization")} />}
          />
        </div>
        {mismatch === "whisper" && (
          <Notice tone="warning">
            <span>Active Whisper model is English-only and may not transcribe {language_label(state.language)} accurately.</span>
            <span className="flex gap-2">
              <SecondaryButton onClick={() => void changeTranscriptionLanguage("auto", state).then((ok) => ok && reload())}>Use Auto Detect</SecondaryButton>
              <SecondaryButton onClick={() => void switchToMultilingualWhisper(state.installedWhisper)}>Switch to multilingual model</SecondaryButton>
            </span>
          </Notice>
        )}
        {mismatch === "parakeet" && (
          <Notice tone="warning">
            <span>Active Parakeet model is English-only and may not transcribe {language_label(state.language)} accurately.</span>
            <span className="flex gap-2">
              <SecondaryButton onClick={() => void changeTranscriptionLanguage("en", state).then((ok) => ok && reload())}>Use English</SecondaryButton>
              <SecondaryButton onClick={() => void switchToMultilingualParakeet(state)}>Switch to multilingual Parakeet</SecondaryButton>
            </span>
          </Notice>
        )}
      </section>

      {signedIn && (
        <button
          type="button"
          data-setting-id="other-models"
          aria-expanded={otherOpen}
          onClick={() => setOtherOpen((v) => !v)}
          className="flex w-full flex-col items-start gap-0.5 rounded-[var(--ql-radius-lg)] border border-[var(--ql-border-subtle)] px-4 py-3 text-left hover:bg-[var(--ql-surface-hover)]"
        >
          <span className="t-body-strong">Other models</span>
          <span className="t-body-sm text-[var(--ql-fg-secondary)]">Local and bring-your-own-key options for offline or custom-provider workflows</span>
        </button>
      )}
      {showModels && (
        <>
          <DiarizationBlock diarization={state.diarization} onChanged={reload} />
          {state.parakeet.available && <ParakeetBlock parakeet={state.parakeet} onChanged={reload} />}
          <WhisperModelsSettings onChanged={reload} refreshToken={refreshToken} />
          <CloudAPIKeys onChanged={reload} />
          <LocalLlmModels onChanged={reload} />
        </>
      )}
    </div>
  );
}
