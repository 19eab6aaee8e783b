// The setup's last step: the defaults the chosen tools need are applied,
// then the resulting setup is shown with a switch for each setting the
// user may still change.

import { Check, Loader2 } from "lucide-react";
import { toast } from "sonner";
import { resolveWindowStyle } from "../../dictation/window-style";
import { errorText, invoke } from "../../shell/bridge";
import type { PlatformName } from "../../shell/platform";
import { readKey } from "../../shell/storage";
import { Switch } from "../../ui/switch";
import { language_label } from "../languages";
import { REVIEW_SWITCH_COMMANDS, reviewTips, summaryRows, type Goals, type ReviewFacts, type ReviewSwitch } from "./onboarding-model";
import { StepTitle } from "./onboarding-parts";
import { readTheme } from "./appearance-step";

async function value<R, T extends R>(run: () => Promise<R>, fallback: T, accept: (v: R) => v is T): Promise<T> {
  try {
    const v = await run();
    return accept(v) ? v : fallback;
  } catch {
    return fallback;
  }
}
const isString = (v: string | null): v is string => typeof v === "string" && v.length > 0;
const isBool = (v: boolean): v is boolean => typeof v === "boolean";

export async function prepareReview(goals: Goals, platform: PlatformName): Promise<ReviewFacts> {
  await invoke("apply_authenticated_provider_defaults").catch(() => {});
  if (goals.meetings) {
    await invoke("set_meeting_detection_enabled", { enabled: true }).catch(() => {});
    await invoke("initialize_meeting_automation_defaults").catch(() => {});
  }
  await invoke("set_auto_launch", { enabled: true }).catch(() => {});
  // The summary shows what the core now has, so each switch starts where
  // the defaults above left it.
  const [transcriptionBackend, language, llmEnabled, llmBackend, dictationKey, inputMonitoring, diarization, autoStop, detection, autoRecord, launchAtLogin] = await Promise.all([
    value(() => invoke("get_transcription_backend"), "whisper", isString),
    value(() => invoke("get_transcription_language"), "en", isString),
    value(() => invoke("is_llm_enabled"), false, isBool),
    value(() => invoke("get_llm_backend"), "", isString),
    value(() => invoke("get_dictation_hotkey"), "option", isString),
    value(() => invoke("check_input_monitoring_access"), false, isBool),
    value(() => invoke("get_diarization_enabled"), false, isBool),
    value(() => invoke("get_auto_stop_enabled"), false, isBool),
    value(() => invoke("get_meeting_detection_enabled"), false, isBool),
    value(() => invoke("get_auto_record_on_meeting"), false, isBool),
    value(() => invoke("is_auto_launch_enabled"), false, isBool),
  ]);
  return {
    transcriptionBackend,
    languageName: language_label(language),
    llmEnabled,
    llmBackend,
    dictationKey,
    inputMonitoring,
    diarization,
    autoStop,
    detection,
    autoRecord,
    launchAtLogin,
    theme: readTheme(),
    windowStyle: resolveWindowStyle(readKey("window_style"), platform),
  };
}

/**
 * Changes one of the review's switches in the core: shown at once, put
 * back with a toast when the core refuses.
 */
export function reviewSwitcher(facts: ReviewFacts | null, setFacts: (update: (f: ReviewFacts | null) => ReviewFacts | null) => void) {
  return (setting: ReviewSwitch, next: boolean) => {
    if (!facts) return;
    setFacts((f) => (f ? { ...f, [setting]: next } : f));
    invoke(REVIEW_SWITCH_COMMANDS[setting], { enabled: next }).catch((error) => {
      setFacts((f) => (f ? { ...f, [setting]: !next } : f));
      toast.error("Couldn't change this setting", { description: errorText(error) });
    });
  };
}

export function ReviewStep({ goals, platform, facts, onSwitch }: { goals: Goals; platform: PlatformName; facts: ReviewFacts | null; onSwitch(setting: ReviewSwitch, next: boolean): void }) {
  return (
    <div className="onboarding-parts flex flex-col gap-4">
      <div className="inline-flex size-10 items-center justify-center rounded-full bg-[var(--ql-status-success-soft)] text-[var(--ql-status-success)]">
        <Check aria-hidden className="size-5" />
      </div>
      <StepTitle title="Ready to go" lines={["Quillory Dozovoza is set up and ready to use."]} />
      {!facts ? (
        <Loader2 aria-label="Preparing your setup" className="size-5 animate-spin" />
      ) : (
        <>
          <div className="flex flex-col gap-2 rounded-[var(--ql-radius-lg)] border border-[var(--ql-border-subtle)] px-4 py-3">
            <span className="t-body-strong">Your setup:</span>
            <dl className="onboarding-rows flex flex-col gap-1.5">
              {summaryRows(goals, facts, platform).map((r) => (
                <div key={r.label} className="t-body-sm flex items-center justify-between gap-4">
                  <dt className="text-[var(--ql-fg-secondary)]">{r.label}</dt>
                  <dd className="inline-flex items-center gap-1.5">
                    {r.kind === "key" ? <kbd className="t-micro rounded-[4px] border border-[var(--ql-border-subtle)] px-1.5 py-0.5">{r.value}</kbd> : r.value}
                    {r.kind === "switch" && r.setting && (
                      <Switch aria-label={r.label} checked={r.value === "On"} disabled={r.disabled} onCheckedChange={(next) => onSwitch(r.setting!, next)} />
                    )}
                  </dd>
                </div>
              ))}
            </dl>
            <p className="t-micro text-[var(--ql-fg-tertiary)]">Change any of this anytime in Settings.</p>
          </div>
          <hr className="border-[var(--ql-border-subtle)]" />
          <div className="flex flex-col gap-2">
            <span className="t-body-strong">What you can do next</span>
            {reviewTips(goals, facts, platform).map((t) => (
              <div key={t.title} className="flex flex-col">
                <span className="t-body-sm font-medium">{t.title}</span>
                <span className="t-body-sm text-[var(--ql-fg-secondary)]">{t.text}</span>
              </div>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
