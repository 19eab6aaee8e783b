// DictationSettings: the Dictation & Snippets tab. How snippet cards show,
// the push-to-talk key, automatic paste, the warm microphone, the dictation
// speech engine, when dictated text is finalised, and the snippet cleaner
// (the language model that tidies dictated text, its model and the user's
// own instructions, saved by themselves a moment after typing stops).

import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { emit, errorText, invoke } from "../../shell/bridge";
import { useListen } from "../../shell/listeners";
import { detectPlatform } from "../../shell/platform";
import { readKey, writeKey } from "../../shell/storage";
import { resolveWindowStyle } from "../../dictation/window-style";
import { ollamaModelNames, readAppleStatus, readCloudModels, signedInWithWorkspace, texts, type CloudModel } from "../ai/ai-state";
import { SectionedMenu, type AssistantMenuSection } from "../ai/assistant-menu";
import { localModelName } from "../ai/engine-catalog";
import { Picker, SettingRow, SettingsBlock, SettingSwitch, SwitchRow, useStoredFlag } from "../settings-controls";
import { openSettingsAt } from "../settings-jump";
import {
  cleanerChoices,
  dictationEngineChoices,
  engineCaption,
  hotkeyChoices,
  INSTRUCTIONS_LIMIT,
  INSTRUCTIONS_SAVE_DELAY_MS,
  isStreamingEngine,
  pasteKeys,
  shownFinalizeMode,
  type CleanerPlatform,
  type FinalizeMode,
  type Hotkey,
} from "./dictation-options";

const APPLE_INTELLIGENCE_SETTINGS_URL = "x-apple.systempreferences:com.apple.Siri-Settings.extension";
type ModelProvider = "openai" | "anthropic" | "groq";

interface Loaded {
  hotkeyEnabled: boolean;
  hotkey: Hotkey;
  cleaner: string | null;
  cleanerModel: string | null;
  instructions: string;
  localModels: string[];
  ollamaModels: string[];
  keys: { openai: boolean; anthropic: boolean; groq: boolean; deepgram: boolean };
  cloudModels: Record<ModelProvider, CloudModel[]>;
  appleLanguageModels: boolean;
  effectiveEngine: string | null;
  signedIn: boolean;
}

const textOr = (v: string | null | undefined, fallback: string | null): string | null => (typeof v === "string" && v.length > 0 ? v : fallback);

/** Reads the tab's settings; optional reads fall back, the required ones fail the whole load. */
async function loadDictationSettings(mac: boolean): Promise<Loaded> {
  const soft = <R, T>(p: Promise<R>, read: (v: R) => T, fallback: T): Promise<T> => p.then(read, () => fallback);
  const hasKey = (provider: string) => soft(invoke("has_cloud_api_key", { provider }), (v) => v === true, false);
  const models = (provider: ModelProvider) => soft(invoke("get_available_cloud_models", { provider }), readCloudModels, []);
  const [hotkeyEnabled, hotkey, cleaner, cleanerModel, instructions, localModels, ollamaModels, openai, anthropic, groq, deepgram, openaiModels, anthropicModels, groqModels, apple] = await Promise.all([
    invoke("get_dictation_hotkey_enabled"),
    invoke("get_dictation_hotkey"),
    invoke("get_snippet_cleaner_backend"),
    invoke("get_snippet_cleaner_model"),
    soft(invoke("get_snippet_cleaner_instructions"), (v) => (typeof v === "string" ? v : ""), ""),
    soft(invoke("list_installed_llm_models"), texts, []),
    soft(invoke("list_ollama_models"), ollamaModelNames, []),
    hasKey("openai"),
    hasKey("anthropic"),
    hasKey("groq"),
    hasKey("deepgram"),
    models("openai"),
    models("anthropic"),
    models("groq"),
    mac ? soft(invoke("check_apple_intelligence_availability"), readAppleStatus, { llm: null, speech: null }) : Promise.resolve({ llm: null, speech: null }),
  ]);
  const effectiveEngine = await soft(invoke("get_effective_dictation_stt_backend"), (v) => textOr(v, null), null);
  const loaded: Loaded = {
    hotkeyEnabled: hotkeyEnabled === true,
    hotkey: (textOr(hotkey, "option") as Hotkey) ?? "option",
    cleaner: textOr(cleaner, null),
    cleanerModel: textOr(cleanerModel, null),
    instructions,
    localModels,
    ollamaModels,
    keys: { openai, anthropic, groq, deepgram },
    cloudModels: { openai: openaiModels, anthropic: anthropicModels, groq: groqModels },
    appleLanguageModels: apple.llm?.available === true,
    effectiveEngine,
    signedIn: await signedInWithWorkspace(),
  };
  // A cleaner nobody chose follows the workspace once the user is signed in.
  if (loaded.signedIn && (await soft(invoke("is_snippet_cleaner_backend_explicit"), (v) => v === true, true)) === false) {
    try {
      await invoke("set_snippet_cleaner_backend", { backend: "ql_agent" });
      loaded.cleaner = "ql_agent";
      loaded.cleanerModel = textOr(await invoke("get_snippet_cleaner_model"), null);
    } catch (error) {
      console.error("Failed to auto-select Quillory snippet cleaner backend", error);
    }
  }
  return loaded;
}

function cleanerModelOptions(loaded: Loaded, platform: string | null): { value: string; label: string }[] {
  if (platform === "llama_run") return loaded.localModels.map((f) => ({ value: f, label: localModelName(f) }));
  if (platform === "ollama") return loaded.ollamaModels.map((m) => ({ value: m, label: m }));
  if (platform === "openai" || platform === "anthropic" || platform === "groq") return loaded.cloudModels[platform].map((m) => ({ value: m.id, label: m.name }));
  return [];
}

function useWindowStyleKey(): "floating" | "notch" {
  const [style, setStyle] = useState(() => resolveWindowStyle(readKey("window_style")));
  useListen<{ style?: unknown }>(
    "window-style-changed",
    ({ payload }) => {
      if (payload?.style === "floating" || payload?.style === "notch") setStyle(resolveWindowStyle(payload.style));
    },
    "DictationSettings",
  );
  return style;
}

/**
 * The custom instructions: saved by themselves `INSTRUCTIONS_SAVE_DELAY_MS`
 * after the last edit when the trimmed text differs from what was saved.
 */
function CleanerInstructions({ saved, onFailure }: { saved: string; onFailure(): void }) {
  const [text, setText] = useState(saved);
  const [status, setStatus] = useState<"idle" | "pending" | "saved">("idle");
  const lastSaved = useRef(saved.trim());
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const edit = (next: string) => {
    setText(next);
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const trimmed = next.trim();
    if (trimmed === lastSaved.current) {
      setStatus("idle");
      return;
    }
    setStatus("pending");
    timer.current = setTimeout(() => {
      timer.current = null;
      invoke("set_snippet_cleaner_instructions", { instructions: trimmed.length > 0 ? trimmed : null })
        .then(() => {
          lastSaved.current = trimmed;
          setStatus("saved");
        })
        .catch((error: unknown) => {
          setStatus("idle");
          toast.error("Failed to update instructions", { description: errorText(error) });
          onFailure();
        });
    }, INSTRUCTIONS_SAVE_DELAY_MS);
  };
  const statusText = status === "pending" ? "Saving automatically..." : status === "saved" ? "Saved automatically" : "Auto-saves after edits";
  return (
    <div className="flex flex-col gap-1">
      <textarea
        aria-label="Custom Instructions (Optional)"
        rows={4}
        maxLength={INSTRUCTIONS_LIMIT}
        value={text}
        placeholder="Keep my exact wording. Only clean punctuation, grammar, and paragraph breaks. Do not add explanations."
        onChange={(e) => edit(e.target.value)}
        className="t-body w-full resize-y rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-3 py-2"
      />
      <div className="t-caption flex justify-between text-[var(--ql-fg-tertiary)]">
        <span data-testid="instructions-status">{statusText}</span>
        <span>{`${text.length}/${INSTRUCTIONS_LIMIT}`}</span>
      </div>
    </div>
  );
}

export function DictationSettings() {
  const platform = detectPlatform();
  const mac = platform === "macos";
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [generation, setGeneration] = useState(0);
  const [engine, setEngine] = useState("auto");
  const [showTranscript, setShowTranscript] = useStoredFlag("snippets_show_transcript", true);
  const [autoPaste, setAutoPaste] = useStoredFlag("dictation_auto_paste", true);
  const [warmMic, setWarmMic] = useStoredFlag("dictation_warm_mic_enabled", true);
  const [storedMode, setStoredMode] = useState(() => readKey("dictation_cleanup_mode"));
  const style = useWindowStyleKey();
  const notch = style === "notch";
  const reload = useCallback(() => setGeneration((g) => g + 1), []);

  useEffect(() => {
    // An absent auto-paste key is written on its first read.
    if (readKey("dictation_auto_paste") === null) writeKey("dictation_auto_paste", "true");
  }, []);
  useEffect(() => {
    let live = true;
    loadDictationSettings(mac)
      .then((next) => live && setLoaded(next))
      .catch((error: unknown) => console.error("Failed to load dictation/snippet settings", error));
    invoke("get_dictation_stt_backend")
      .then((v) => live && setEngine(textOr(v, "auto") ?? "auto"))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [mac, generation]);

  const update = (patch: Partial<Loaded>) => setLoaded((l) => (l ? { ...l, ...patch } : l));

  const setHotkeyEnabled = async (enabled: boolean) => {
    const previous = loaded?.hotkeyEnabled ?? false;
    update({ hotkeyEnabled: enabled });
    try {
      await invoke("set_dictation_hotkey_enabled", { enabled });
    } catch (error) {
      console.error("Failed to set push-to-talk:", error);
      update({ hotkeyEnabled: previous });
    }
  };
  const setHotkey = (hotkey: Hotkey) => {
    update({ hotkey });
    invoke("set_dictation_hotkey", { hotkey }).catch((error: unknown) => console.error("Failed to set push-to-talk key:", error));
  };
  const changeAutoPaste = (next: boolean) => {
    setAutoPaste(next);
    if (next) toast.success("Auto-paste enabled", { description: mac ? "Requires Accessibility permission to paste into other apps." : `Uses ${pasteKeys(platform)} to paste into the active app.` });
  };
  const changeWarmMic = (next: boolean) => {
    setWarmMic(next);
    if (next) toast.success("Instant dictation on", { description: "The mic stays warm so capture starts the instant you press." });
    else toast.success("Instant dictation off", { description: "Using the classic capture path." });
  };
  const chooseEngine = async (value: string) => {
    const previous = engine;
    setEngine(value);
    try {
      await invoke("set_dictation_stt_backend", { backend: value });
      const effective = await invoke("get_effective_dictation_stt_backend").then(
        (v) => textOr(v, value),
        () => value,
      );
      update({ effectiveEngine: effective });
      toast.success("Dictation engine updated");
    } catch (error) {
      setEngine(previous);
      toast.error("Failed to update dictation engine", { description: errorText(error) });
    }
  };
  const chooseMode = (mode: FinalizeMode) => {
    writeKey("dictation_cleanup_mode", mode);
    setStoredMode(mode);
    if (mode === "fast") toast.success("Fast finalize enabled", { description: "Dictation pastes the raw transcript right away and tidies it in place when cleanup returns." });
    else if (mode === "raw") toast.success("Cleanup off", { description: "Snippets paste the raw transcript with no cleanup pass." });
  };
  const chooseCleaner = async (backend: string) => {
    try {
      await invoke("set_snippet_cleaner_backend", { backend });
      const model = textOr(await invoke("get_snippet_cleaner_model"), null);
      update({ cleaner: backend, cleanerModel: model });
      toast.success("Snippet Cleaner updated");
    } catch (error) {
      toast.error("Failed to update Snippet Cleaner", { description: errorText(error) });
      reload();
    }
  };
  const chooseCleanerModel = async (model: string) => {
    try {
      await invoke("set_snippet_cleaner_model", { model });
      update({ cleanerModel: model });
      toast.success("Snippet Cleaner model updated");
    } catch (error) {
      toast.error("Failed to update model", { description: errorText(error) });
      reload();
    }
  };

  const effective = loaded?.effectiveEngine ?? null;
  const mode = shownFinalizeMode(storedMode, effective);
  const engines = dictationEngineChoices({ platform, signedIn: loaded?.signedIn ?? false, notch, keys: { openai: loaded?.keys.openai ?? false, groq: loaded?.keys.groq ?? false, deepgram: loaded?.keys.deepgram ?? false } });
  const cleaners = loaded ? cleanerChoices({ platform, signedIn: loaded.signedIn, localModels: loaded.localModels, ollamaModels: loaded.ollamaModels, appleLanguageModels: loaded.appleLanguageModels, keys: loaded.keys }) : [];
  const setupOf = (value: CleanerPlatform): (() => void) => {
    if (value === "ql_agent") return () => void openSettingsAt("account");
    if (value === "llama_run" || value === "ollama") return () => void openSettingsAt("ai", "local-llm-models");
    if (value === "apple_foundation") return () => void invoke("open_url", { url: APPLE_INTELLIGENCE_SETTINGS_URL }).catch(() => {});
    return () => void openSettingsAt("ai", "cloud-api-keys");
  };
  const cleanerSections: AssistantMenuSection[] = [];
  const available = cleaners.filter((c) => c.available).map((c) => ({ value: c.value, label: c.label, second: c.second }));
  const needsSetup = cleaners.filter((c) => !c.available).map((c) => ({ value: `setup:${c.value}`, label: c.label, second: c.note, setup: setupOf(c.value) }));
  if (available.length > 0) cleanerSections.push({ heading: "Available", entries: available });
  if (needsSetup.length > 0) cleanerSections.push({ heading: "Needs setup", entries: needsSetup });
  const cleanerLabel = cleaners.find((c) => c.value === loaded?.cleaner)?.label ?? "Choose a platform";
  const modelOptions = loaded ? cleanerModelOptions(loaded, loaded.cleaner) : [];
  const keys = hotkeyChoices(platform);
  const paste = pasteKeys(platform);

  return (
    <div data-testid="dictation-settings" className="flex flex-col gap-8">
      <SettingsBlock title="Snippets" text="Controls for snippet cards on the snippets page">
        <SwitchRow
          settingId="snippet-transcript-preview"
          label="Show transcript preview"
          description="Show snippet text preview on cards. Turn off for cleaner titles-only list"
          checked={showTranscript}
          onChange={(next) => {
            setShowTranscript(next);
            emit("snippets-settings-changed", { showTranscript: next }).catch(() => {});
          }}
        />
      </SettingsBlock>

      <SettingsBlock title="Dictation" text="Hold a hotkey or click the dictation bar to speak, transcribe, clean up, and paste.">
        <SwitchRow settingId="push-to-talk" label="Enable push-to-talk" description="Global hotkey that starts dictation while held" checked={loaded?.hotkeyEnabled ?? false} onChange={(next) => void setHotkeyEnabled(next)} />
        <SettingRow
          settingId="push-to-talk-key"
          label="Push-to-talk key"
          description="Choose a modifier key to hold"
          dimmed={!(loaded?.hotkeyEnabled ?? false)}
          control={
            <Picker
              label="Push-to-talk key"
              value={loaded?.hotkey ?? "option"}
              options={keys.map((k) => ({
                value: k.value,
                label: (
                  <span className="flex items-center gap-2">
                    <kbd className="t-micro rounded-[4px] border border-[var(--ql-border-subtle)] px-1">{k.glyph}</kbd>
                    {k.label}
                  </span>
                ),
              }))}
              onChoose={setHotkey}
            />
          }
        />
        <SwitchRow
          settingId="dictation-auto-paste"
          label="Auto-paste after dictation"
          description={`Default is enabled. If disabled, dictated text is copied only${autoPaste ? `. Uses ${paste} after copying` : ""}`}
          checked={autoPaste}
          onChange={changeAutoPaste}
        />
        <SettingRow
          settingId="instant-dictation"
          label="Instant dictation"
          description={
            notch
              ? "Keeps the mic warm for batch engines so capture starts the instant you press. In the notch bar, live engines stream automatically when selected."
              : "Keeps the mic warm so capture starts the instant you press, and gets the speech model ready while you speak."
          }
          control={<SettingSwitch label="Instant dictation" checked={warmMic} onChange={changeWarmMic} />}
        />
        <SettingRow
          settingId="dictation-engine"
          label="Dictation engine"
          description="Speech-to-text used for dictation"
          control={
            <Picker
              label="Dictation engine"
              width={260}
              value={engine}
              shown={engines.find((e) => e.value === engine)?.label ?? "Auto"}
              options={engines.map((e) => ({
                value: e.value,
                disabled: !e.enabled,
                label: (
                  <span className="flex flex-col">
                    <span>{e.label}</span>
                    <span className="t-caption text-[var(--ql-fg-tertiary)]">{e.second}</span>
                  </span>
                ),
              }))}
              onChoose={(v) => void chooseEngine(v)}
            />
          }
        >
          <p className="t-caption text-[var(--ql-fg-tertiary)]">{engineCaption(platform)}</p>
        </SettingRow>
        <SettingRow
          settingId="dictation-finalize-mode"
          label="Finalize mode"
          description={
            isStreamingEngine(effective)
              ? "Your engine streams, so Fast pastes the raw transcript right away and corrects it in place when cleanup returns."
              : "Your engine transcribes the whole clip after you release, so there is nothing to paste early — it waits for cleanup."
          }
          control={
            <Picker
              label="Finalize mode"
              value={mode}
              options={[
                { value: "fast", label: <TwoLines first="Fast" second="Paste right away, tidy in place" /> },
                { value: "blocking", label: <TwoLines first="Wait for cleanup" second="Paste once the text is tidied" /> },
                { value: "raw", label: <TwoLines first="Raw only" second="Skip cleanup entirely" /> },
              ]}
              shown={{ fast: "Fast", blocking: "Wait for cleanup", raw: "Raw only" }[mode]}
              onChoose={chooseMode}
            />
          }
        />
      </SettingsBlock>

      <SettingsBlock title="Snippet Cleaner" settingId="snippet-cleaner">
        <SettingRow
          settingId="snippet-cleaner-platform"
          label="Snippet Cleaner"
          description="Platform that cleans dictation text before paste. Defaults to your summarizer backend/model"
          control={<SectionedMenu label="Snippet Cleaner" value={loaded?.cleaner ?? null} shown={cleanerLabel} sections={cleanerSections} disabled={!loaded} onChoose={(v) => void chooseCleaner(v)} />}
        />
        {modelOptions.length > 0 && (
          <SettingRow
            settingId="snippet-cleaner-model"
            label="Model"
            description="Model used for cleanup"
            control={<Picker label="Snippet Cleaner model" width={240} value={loaded?.cleanerModel ?? modelOptions[0]!.value} options={modelOptions} onChoose={(v) => void chooseCleanerModel(v)} />}
          />
        )}
        <SettingRow settingId="snippet-cleaner-instructions" label="Custom Instructions (Optional)" description="Extra cleanup guidance for your voice. Example: preserve wording, only fix grammar/punctuation/paragraphs">
          {loaded && <CleanerInstructions key={generation} saved={loaded.instructions} onFailure={reload} />}
        </SettingRow>
      </SettingsBlock>
    </div>
  );
}

function TwoLines({ first, second }: { first: string; second: string }) {
  return (
    <span className="flex flex-col">
      <span>{first}</span>
      <span className="t-caption text-[var(--ql-fg-tertiary)]">{second}</span>
    </span>
  );
}
