// The first-run setup window ("setup"): welcome and sign-in, the tools the
// user wants, the permissions those need, the look, and a review of the
// resulting setup. Every step change is saved in the core, so a setup that
// is left resumes where it stopped; finishing marks it complete, starts
// meeting detection when meetings were chosen and closes the window.

import { ArrowLeft, Check, Loader2, MessageSquare, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { resolveWindowStyle } from "../../dictation/window-style";
import { errorText, invoke } from "../../shell/bridge";
import { useListen } from "../../shell/listeners";
import { startSignIn, storedEnvironment } from "../../shell/sign-in";
import { deviceWord, detectPlatform, type PlatformName } from "../../shell/platform";
import { readKey, removeKey, writeKey } from "../../shell/storage";
import { applyAppearance } from "../../shell/theme";
import { emit } from "../../shell/bridge";
import { destroyWindow, hideWindow, showWindow, startWindowDrag } from "../../shell/window-shell";
import { asWorkspaces, type Workspace } from "../../shell/workspace-list";
import { cn } from "../../ui/cn";
import { ConfirmDialog } from "../../ui/confirm-dialog";
import { Switch } from "../../ui/switch";
import { FeedbackDialog } from "../feedback-dialog";
import { language_label } from "../languages";
import {
  goalsOf,
  PERMISSION_COMMANDS,
  permissionRows,
  REVIEW_SWITCH_COMMANDS,
  reviewTips,
  STEP_NAMES,
  stepOf,
  stepPatch,
  STEPS,
  summaryRows,
  type Goals,
  type OnboardingState,
  type PermissionKey,
  type ReviewFacts,
  type ReviewSwitch,
  type Step,
} from "./onboarding-model";

export const PERMISSION_POLL_MS = 2000;
export const RECHECK_AFTER_REQUEST_MS = 600;

function dragFrom(event: React.PointerEvent): void {
  if (event.button !== 0) return;
  if ((event.target as HTMLElement).closest("button, a, input, select, [role=button]")) return;
  startWindowDrag().catch(() => {});
}

function PrimaryButton({ children, busy = false, disabled = false, onClick }: { children: ReactNode; busy?: boolean; disabled?: boolean; onClick(): void }) {
  return (
    <button
      type="button"
      disabled={disabled || busy}
      onClick={onClick}
      className="t-body-strong inline-flex h-10 w-full items-center justify-center rounded-full bg-[var(--ql-surface-brand)] text-[var(--ql-fg-on-brand)] disabled:opacity-50"
    >
      {busy ? <Loader2 aria-label="Working" className="size-4 animate-spin" /> : children}
    </button>
  );
}

/** The core's onboarding state, with saving that replaces it by the core's answer. */
function useOnboardingState() {
  const [state, setState] = useState<OnboardingState | null>(null);
  const [loaded, setLoaded] = useState(false);
  const latest = useRef<OnboardingState | null>(null);
  latest.current = state;
  const save = useCallback(async (patch: Partial<OnboardingState>): Promise<boolean> => {
    try {
      const next = await invoke("set_onboarding_state", { patch });
      setState(next);
      latest.current = next;
      return true;
    } catch (error) {
      console.error("[Onboarding] Failed to persist state:", error);
      return false;
    }
  }, []);
  useEffect(() => {
    let live = true;
    invoke("get_onboarding_state")
      .then(async (s) => {
        if (!live) return;
        const loadedState: OnboardingState | null = s;
        setState(loadedState);
        setLoaded(true);
        if (!loadedState) return;
        if (loadedState.completed) {
          destroyWindow().catch(() => {});
          return;
        }
        showWindow().catch(() => {});
        if (!loadedState.started_at) await save({ started_at: new Date().toISOString() });
      })
      .catch((error) => console.error("[Onboarding] Failed to load state:", error));
    return () => {
      live = false;
    };
  }, [save]);
  return { state, loaded, save, latest };
}

// ---- welcome ----


function WelcomeStep({ onContinue, platform }: { onContinue(choice: "signed_in" | "no_account"): void; platform: PlatformName }) {
  const [signedIn, setSignedIn] = useState(false);
  const [signingIn, setSigningIn] = useState(false);
  const [workspaces, setWorkspaces] = useState<Workspace[] | null>(null);
  const [chosen, setChosen] = useState<string>("");
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    invoke("get_auth_status")
      .then((s) => setSignedIn(s?.authenticated === true))
      .catch(() => {});
  }, []);

  const saveWorkspace = async (id: string): Promise<boolean> => {
    setSaving(true);
    try {
      await invoke("set_selected_workspace", { workspaceId: id });
      writeKey("selected_workspace", id);
      setChosen(id);
      return true;
    } catch (error) {
      removeKey("selected_workspace");
      toast.error("Couldn't save your workspace", { description: errorText(error) });
      return false;
    } finally {
      setSaving(false);
    }
  };

  const chooseWorkspace = async () => {
    try {
      // Each by the segment identifier the cloud and "selected_workspace" know it by.
      const list = asWorkspaces(await invoke("get_workspaces", await storedEnvironment()));
      const env = await invoke("get_quillory_environment").catch(() => null);
      const match = list.find((w) => env?.workspaceId && w.id === env.workspaceId);
      if (match) {
        writeKey("selected_workspace", match.id);
        return onContinue("signed_in");
      }
      if (list.length === 0) return onContinue("signed_in");
      if (list.length === 1 && (await saveWorkspace(list[0]!.id))) return onContinue("signed_in");
      setWorkspaces(list);
    } catch {
      onContinue("signed_in");
    }
  };

  const authDone = useRef(false);
  useListen("auth-completed", () => {
    if (!signingIn || authDone.current) return;
    authDone.current = true;
    setSignedIn(true);
    setSigningIn(false);
    void chooseWorkspace();
  }, "Onboarding");
  useListen("auth-error", () => {
    if (!signingIn) return;
    setSigningIn(false);
    toast.error("Sign-in didn’t finish", { description: "You can try again, or start without an account." });
  }, "Onboarding");
  // The user closed the login window: nothing is under way any more.
  useListen("auth-window-closed", () => setSigningIn(false), "Onboarding");

  const signIn = async () => {
    if (signedIn) return chooseWorkspace();
    authDone.current = false;
    setSigningIn(true);
    try {
      await startSignIn();
    } catch (error) {
      console.error("Failed to start sign-in:", error);
      setSigningIn(false);
      toast.error("Sign-in didn’t finish", { description: "You can try again, or start without an account." });
    }
  };

  if (workspaces) {
    return (
      <div className="onboarding-parts flex flex-col gap-4 px-8 pt-10">
        <h1 className="t-title-lg">Choose a workspace</h1>
        <select
          aria-label="Choose a workspace"
          value={chosen}
          onChange={(e) => void saveWorkspace(e.target.value)}
          className="t-body h-10 rounded-[var(--ql-radius-md)] border border-[var(--ql-border-subtle)] bg-transparent px-3"
        >
          <option value="" disabled>
            Choose a workspace
          </option>
          {workspaces.map((w) => (
            <option key={w.id} value={w.id}>
              {w.name}
            </option>
          ))}
        </select>
        <PrimaryButton disabled={!chosen || saving} onClick={() => onContinue("signed_in")}>
          Continue
        </PrimaryButton>
      </div>
    );
  }

  const features = [
    "Smart meeting detection",
    "Live transcription",
    "Talk-to-text snippets",
    ...(platform === "macos" ? ["Screen recording", "Camera overlay"] : ["Screen recording"]),
    "Local AI summarization",
    "Live AI chat",
    "Notes & annotations",
    "Recording playback",
    ...(platform === "macos" ? ["Calendar integration"] : []),
  ];
  return (
    <div className="flex flex-col">
      <div aria-hidden className="h-[260px] shrink-0 bg-[radial-gradient(circle_at_30%_30%,var(--ql-surface-brand),transparent_60%),radial-gradient(circle_at_75%_60%,var(--ql-status-info-soft),transparent_55%)] opacity-80" />
      <div className="onboarding-parts flex flex-col gap-5 px-8 pt-6 pb-6">
        <div className="flex flex-col gap-1">
          <h1 className="t-title-page">One app. Three tools.</h1>
          <p className="t-body text-[var(--ql-fg-secondary)]">Start local. Add cloud when you want.</p>
        </div>
        <ul className="t-body-sm grid grid-cols-2 gap-x-4 gap-y-1.5">
          {features.map((f) => (
            <li key={f} className="flex items-center gap-1.5">
              <Check aria-hidden className="size-3.5 text-[var(--ql-status-success)]" />
              {f}
            </li>
          ))}
        </ul>
        <div className="flex flex-col gap-1.5">
          <PrimaryButton busy={signingIn} onClick={() => void signIn()}>
            {signedIn ? "Continue with your account" : "Sign in with Quillory"}
          </PrimaryButton>
          <p className="t-body-sm text-center text-[var(--ql-fg-tertiary)]">Use workspace credits for cloud transcription, sync, and team sharing</p>
        </div>
        <div className="flex flex-col gap-1.5">
          <button type="button" onClick={() => onContinue("no_account")} className="t-body-strong h-10 rounded-full border border-[var(--ql-border-subtle)] hover:bg-[var(--ql-surface-hover)]">
            Start without an account
          </button>
          <p className="t-body-sm text-center text-[var(--ql-fg-tertiary)]">
            Local recordings and transcription stay on this {deviceWord(platform)}. Connect later anytime.
          </p>
        </div>
        <p className="t-micro text-center text-[var(--ql-fg-tertiary)]">55,000+ professionals across 100+ countries</p>
      </div>
    </div>
  );
}

// ---- goals ----

function GoalCard({ title, text, on, onToggle }: { title: string; text: string; on: boolean; onToggle(): void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      onClick={onToggle}
      className={cn("flex w-full items-start gap-3 rounded-[var(--ql-radius-lg)] border px-4 py-3 text-left", on ? "border-[var(--ql-surface-brand)] bg-[var(--ql-surface-hover)]" : "border-[var(--ql-border-subtle)]")}
    >
      <span className={cn("mt-0.5 inline-flex size-5 shrink-0 items-center justify-center rounded-full border", on && "border-transparent bg-[var(--ql-surface-brand)] text-[var(--ql-fg-on-brand)]")}>
        {on && <Check aria-hidden className="size-3.5" />}
      </span>
      <span className="flex flex-col gap-0.5">
        <span className="t-body-strong">{title}</span>
        <span className="t-body-sm text-[var(--ql-fg-secondary)]">{text}</span>
      </span>
    </button>
  );
}

function StepTitle({ title, lines }: { title: string; lines: string[] }) {
  return (
    <div className="flex flex-col gap-1">
      <h1 className="t-title-page">{title}</h1>
      {lines.map((l) => (
        <p key={l} className="t-body text-[var(--ql-fg-secondary)]">
          {l}
        </p>
      ))}
    </div>
  );
}

// ---- permissions ----

export function usePermissions(keys: readonly PermissionKey[]) {
  const [granted, setGranted] = useState<Partial<Record<PermissionKey, boolean>>>({});
  const [speechAvailable, setSpeechAvailable] = useState(false);
  const [busy, setBusy] = useState<PermissionKey | null>(null);
  const [skipped, setSkipped] = useState<Partial<Record<PermissionKey, boolean>>>({});

  const checkAll = useCallback(async () => {
    const entries = await Promise.all(
      (Object.keys(PERMISSION_COMMANDS) as PermissionKey[]).map(async (key) => {
        try {
          const answer = await invoke(PERMISSION_COMMANDS[key][0]);
          if (key === "speech") {
            setSpeechAvailable(answer !== "not_available");
            return [key, answer === "authorized"] as const;
          }
          return [key, answer === true] as const;
        } catch {
          if (key === "speech") setSpeechAvailable(false);
          return [key, false] as const;
        }
      }),
    );
    setGranted(Object.fromEntries(entries));
  }, []);

  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const pass = async () => {
      await checkAll();
      if (live) timer = setTimeout(() => void pass(), PERMISSION_POLL_MS);
    };
    void pass();
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
    };
  }, [checkAll]);

  const allow = async (key: PermissionKey) => {
    setBusy(key);
    try {
      await invoke(PERMISSION_COMMANDS[key][1]);
    } catch (error) {
      console.error(`Failed to request ${key} permission:`, error);
    }
    // The system's answer may come a moment after the request returns.
    setTimeout(() => {
      void checkAll().then(() => {
        setBusy(null);
        setSkipped((s) => ({ ...s, [key]: true }));
      });
    }, RECHECK_AFTER_REQUEST_MS);
  };

  const done = keys.every((k) => granted[k] || skipped[k]);
  return { granted, skipped, setSkipped, busy, allow, speechAvailable, done };
}

function PermissionsStep({ goals, platform, onDone }: { goals: Goals; platform: PlatformName; onDone(done: boolean): void }) {
  const [speech, setSpeech] = useState(false);
  const rows = permissionRows(goals, platform, speech);
  const perms = usePermissions(rows.map((r) => r.key));
  useEffect(() => setSpeech(perms.speechAvailable), [perms.speechAvailable]);
  useEffect(() => onDone(perms.done), [perms.done, onDone]);
  const section = (tier: "required" | "recommended", label: string) => {
    const list = rows.filter((r) => r.tier === tier);
    if (list.length === 0) return null;
    return (
      <div className="flex flex-col gap-2">
        <span className="t-micro w-fit rounded-full bg-[var(--ql-surface-hover)] px-2 py-0.5">{label}</span>
        {list.map((r) => {
          const granted = perms.granted[r.key] === true;
          const skipped = perms.skipped[r.key] === true;
          return (
            <div key={r.key} data-permission={r.key} className="flex items-center gap-3 rounded-[var(--ql-radius-lg)] border border-[var(--ql-border-subtle)] px-4 py-3">
              <div className="flex min-w-0 flex-1 flex-col gap-0.5">
                <span className="t-body-strong">{r.title}</span>
                <span className="t-body-sm text-[var(--ql-fg-secondary)]">{r.reason}</span>
                {!granted && skipped && <span className="t-body-sm text-[var(--ql-fg-tertiary)]">You can enable this later in Settings.</span>}
              </div>
              {granted ? (
                <span role="status" aria-label="Allowed" className="t-label inline-flex items-center gap-1 text-[var(--ql-status-success)]">
                  <Check aria-hidden className="size-3.5" /> Done
                </span>
              ) : skipped ? (
                <div className="group relative">
                  <button type="button" onClick={() => perms.setSkipped((s) => ({ ...s, [r.key]: false }))} className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1">
                    Skipped
                  </button>
                  {/* Pointing at "Skipped" offers the request again. */}
                  <div role="menu" aria-label="Changed your mind?" className="invisible absolute top-full right-0 z-20 mt-1 flex w-44 flex-col gap-1 rounded-[10px] bg-[var(--ql-surface-menu)] p-2 shadow-[var(--ql-shadow-float)] group-hover:visible">
                    <span className="t-micro text-[var(--ql-fg-tertiary)]">Changed your mind?</span>
                    <button type="button" role="menuitem" disabled={perms.busy !== null} onClick={() => void perms.allow(r.key)} className="t-label rounded-full bg-[var(--ql-surface-brand)] px-3 py-1 text-[var(--ql-fg-on-brand)] disabled:opacity-50">
                      Allow
                    </button>
                  </div>
                </div>
              ) : (
                <div className="flex items-center gap-1.5">
                  <button type="button" onClick={() => perms.setSkipped((s) => ({ ...s, [r.key]: true }))} className="t-label rounded-full px-3 py-1 hover:bg-[var(--ql-surface-hover)]">
                    Not now
                  </button>
                  <button
                    type="button"
                    disabled={perms.busy !== null}
                    onClick={() => void perms.allow(r.key)}
                    className="t-label inline-flex min-w-[64px] items-center justify-center rounded-full bg-[var(--ql-surface-brand)] px-3 py-1 text-[var(--ql-fg-on-brand)] disabled:opacity-50"
                  >
                    {perms.busy === r.key ? <Loader2 aria-label="Requesting" className="size-3.5 animate-spin" /> : "Allow"}
                  </button>
                </div>
              )}
            </div>
          );
        })}
      </div>
    );
  };
  return (
    <div className="onboarding-parts flex flex-col gap-4">
      <StepTitle title="A couple of permissions" lines={["Only what your choices need — nothing else."]} />
      {section("required", "Required")}
      {section("recommended", "Recommended")}
    </div>
  );
}

// ---- appearance ----

type Theme = "system" | "dark" | "light";

function readTheme(): Theme {
  const t = readKey("theme");
  return t === "system" || t === "light" ? t : "dark";
}

function systemDark(): boolean {
  return globalThis.matchMedia?.("(prefers-color-scheme: dark)").matches ?? true;
}

function chooseTheme(theme: Theme): void {
  writeKey("theme", theme);
  const shown = theme === "system" ? (systemDark() ? "dark" : "light") : theme;
  applyAppearance(shown);
  emit("theme-changed", { theme: shown }).catch(() => {});
}

function RadioCards<T extends string>({ label, value, options, onChoose }: { label: string; value: T; options: { value: T; title: string; text?: string }[]; onChoose(v: T): void }) {
  return (
    <div role="radiogroup" aria-label={label} className="flex gap-2">
      {options.map((o, i) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          tabIndex={o.value === value ? 0 : -1}
          onClick={() => onChoose(o.value)}
          onKeyDown={(e) => {
            const d = e.key === "ArrowRight" || e.key === "ArrowDown" ? 1 : e.key === "ArrowLeft" || e.key === "ArrowUp" ? -1 : 0;
            if (!d) return;
            e.preventDefault();
            onChoose(options[(i + d + options.length) % options.length]!.value);
          }}
          className={cn("flex flex-1 flex-col gap-0.5 rounded-[var(--ql-radius-lg)] border px-3 py-2.5 text-left", o.value === value ? "border-[var(--ql-surface-brand)] bg-[var(--ql-surface-hover)]" : "border-[var(--ql-border-subtle)]")}
        >
          <span className="t-body-strong">{o.title}</span>
          {o.text && <span className="t-body-sm text-[var(--ql-fg-secondary)]">{o.text}</span>}
        </button>
      ))}
    </div>
  );
}

function AppearanceStep({ platform }: { platform: PlatformName }) {
  const [theme, setTheme] = useState<Theme>(readTheme);
  const [style, setStyle] = useState(() => resolveWindowStyle(readKey("window_style"), platform));
  useEffect(() => {
    if (theme !== "system") return;
    const media = globalThis.matchMedia?.("(prefers-color-scheme: dark)");
    const follow = () => chooseTheme("system");
    media?.addEventListener?.("change", follow);
    return () => media?.removeEventListener?.("change", follow);
  }, [theme]);
  const styles = [{ value: "floating" as const, title: "Floating Bar", text: "Draggable floating window" }];
  return (
    <div className="onboarding-parts flex flex-col gap-5">
      <StepTitle title="Make it yours" lines={["Set the look now — change it anytime in Settings."]} />
      <div className="flex flex-col gap-2">
        <span className="t-body-strong">Theme</span>
        <RadioCards
          label="Theme"
          value={theme}
          options={[
            { value: "system", title: "System" },
            { value: "dark", title: "Dark" },
            { value: "light", title: "Light" },
          ]}
          onChoose={(t) => {
            setTheme(t);
            chooseTheme(t);
          }}
        />
      </div>
      <div className="flex flex-col gap-2">
        <span className="t-body-strong">Window Style</span>
        <RadioCards
          label="Window Style"
          value={style}
          options={styles}
          onChoose={(s) => {
            setStyle(s);
            writeKey("window_style", s);
            invoke("set_window_style", { style: s }).catch(() => {});
          }}
        />
      </div>
    </div>
  );
}

// ---- review ----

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

function ReviewStep({ goals, platform, facts, onSwitch }: { goals: Goals; platform: PlatformName; facts: ReviewFacts | null; onSwitch(setting: ReviewSwitch, next: boolean): void }) {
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

// ---- the frame ----

export function OnboardingFlow() {
  const platform = detectPlatform();
  const { state, loaded, save, latest } = useOnboardingState();
  const [leaving, setLeaving] = useState(false);
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const feedbackOpenRef = useRef(false);
  feedbackOpenRef.current = feedbackOpen;
  const [permissionsDone, setPermissionsDone] = useState(false);
  const [screenSupported, setScreenSupported] = useState(false);
  const [facts, setFacts] = useState<ReviewFacts | null>(null);
  const [finishing, setFinishing] = useState(false);
  const reviewStarted = useRef(false);

  useEffect(() => {
    document.body.style.background = "transparent";
    invoke("screen_recording_supported")
      .then((s) => setScreenSupported(s === true))
      .catch(() => setScreenSupported(false));
  }, []);

  const step = stepOf(state);
  const goals = goalsOf(state);
  const switchReview = reviewSwitcher(facts, setFacts);

  const goTo = useCallback(
    (to: Step) => {
      const from = stepOf(latest.current);
      if (from === to) return;
      void save(stepPatch(latest.current, from, to, new Date()));
    },
    [latest, save],
  );

  // A screen goal the platform lacks is switched off.
  useEffect(() => {
    if (loaded && state && goals.screen && !screenSupported && step === "goals") void save({ goals: { ...goals, screen: false } });
  }, [loaded, state, goals, screenSupported, step, save]);

  useEffect(() => {
    if (step !== "review" || reviewStarted.current) return;
    reviewStarted.current = true;
    void prepareReview(goals, platform).then(setFacts);
  }, [step, goals, platform]);

  // Escape opens the leave confirmation; a second one closes it (the
  // dialog itself takes that one while it is open).
  const leavingRef = useRef(false);
  leavingRef.current = leaving;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || leavingRef.current || feedbackOpenRef.current) return;
      e.preventDefault();
      setLeaving(true);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const leave = async () => {
    await invoke("stop_transcription_test").catch(() => {});
    setLeaving(false);
    hideWindow().catch(() => {});
  };

  const finish = async () => {
    setFinishing(true);
    await save({ completed: true, completed_at: new Date().toISOString(), current_step: "done" });
    if (goals.meetings) {
      const enabled = await invoke("get_meeting_detection_enabled").then((v) => v !== false, () => true);
      if (enabled) await invoke("start_meeting_detection").catch(() => {});
    }
    await invoke("begin_background_model_upgrade").catch(() => {});
    await destroyWindow().catch(() => hideWindow().catch(() => {}));
  };

  const chooseAccount = async (choice: "signed_in" | "no_account") => {
    if (await save({ account_choice: choice })) goTo("goals");
  };

  if (!loaded || !state || state.completed) return <div data-testid="onboarding-empty" className="h-screen bg-transparent" />;

  const index = STEPS.indexOf(step);
  const anyGoal = goals.meetings || goals.dictation || (goals.screen && screenSupported);
  const footer: { label: string; disabled: boolean; hint?: string; run(): void } | null =
    step === "goals"
      ? { label: "Continue", disabled: !anyGoal, hint: anyGoal ? undefined : "Choose at least one to continue.", run: () => goTo("permissions") }
      : step === "permissions"
        ? { label: "Continue", disabled: !permissionsDone, run: () => goTo("appearance") }
        : step === "appearance"
          ? { label: "Continue", disabled: false, run: () => goTo("review") }
          : step === "review"
            ? { label: "Start using Quillory", disabled: !facts, run: () => void finish() }
            : null;

  const toggleGoal = (key: keyof Goals) => void save({ goals: { ...goals, [key]: !goals[key] } });

  return (
    <div data-view="OnboardingFlow" data-step={step} className="flex h-screen flex-col overflow-hidden rounded-[16px] border border-[var(--ql-border-subtle)] bg-[var(--background)] text-[var(--ql-fg-primary)]">
      <div data-drag-region onPointerDown={dragFrom} className="relative flex h-8 shrink-0 items-center justify-between px-2">
        <div className="w-16">
          {index > 0 && (
            <button type="button" aria-label="Back" title="Back" onClick={() => goTo(STEPS[index - 1]!)} className="inline-flex size-7 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
              <ArrowLeft aria-hidden className="size-4" />
            </button>
          )}
        </div>
        {step !== "welcome" && (
          <div className="flex items-center gap-1.5" aria-label="Progress">
            {STEPS.slice(1).map((s, i) => {
              const current = s === step;
              const earlier = i + 1 < index;
              const dot = cn("h-1.5 rounded-full", current ? "w-5 bg-[var(--ql-surface-brand)]" : "w-1.5", !current && (earlier ? "bg-[var(--ql-fg-secondary)]" : "bg-[var(--ql-border-subtle)]"));
              return earlier ? (
                <button key={s} type="button" aria-label={STEP_NAMES[s]} onClick={() => goTo(s)} className={dot} />
              ) : (
                <span key={s} aria-label={STEP_NAMES[s]} aria-current={current ? "step" : undefined} className={dot} />
              );
            })}
          </div>
        )}
        <div className="flex w-16 justify-end gap-0.5">
          <button type="button" aria-label="Send feedback" title="Feedback" onClick={() => setFeedbackOpen(true)} className="inline-flex size-7 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
            <MessageSquare aria-hidden className="size-3.5" />
          </button>
          <button type="button" aria-label="Close" title="Close (ESC)" onClick={() => setLeaving(true)} className="inline-flex size-7 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
            <X aria-hidden className="size-4" />
          </button>
        </div>
      </div>
      <div key={step} className="onboarding-step min-h-0 flex-1 overflow-y-auto">
        {step === "welcome" ? (
          <WelcomeStep platform={platform} onContinue={(c) => void chooseAccount(c)} />
        ) : (
          <div className="px-8 pt-6 pb-6">
            {step === "goals" && (
              <div className="onboarding-parts flex flex-col gap-4">
                <StepTitle title="What do you want to do?" lines={["Pick what matters to you. You can turn on the rest later in Settings."]} />
                <GoalCard title="Record meetings" text="Detect calls automatically and keep transcripts and notes together." on={goals.meetings} onToggle={() => toggleGoal("meetings")} />
                <GoalCard title="Talk to text" text="Speak anywhere and get clean, paste-ready text." on={goals.dictation} onToggle={() => toggleGoal("dictation")} />
                {screenSupported && (
                  <GoalCard title="Screen recordings" text="Capture a window or display, with your voice and camera if you want." on={goals.screen} onToggle={() => toggleGoal("screen")} />
                )}
              </div>
            )}
            {step === "permissions" && <PermissionsStep goals={goals} platform={platform} onDone={setPermissionsDone} />}
            {step === "appearance" && <AppearanceStep platform={platform} />}
            {step === "review" && <ReviewStep goals={goals} platform={platform} facts={facts} onSwitch={switchReview} />}
          </div>
        )}
      </div>
      {footer && (
        <div className="flex shrink-0 flex-col gap-1.5 border-t border-[var(--ql-border-subtle)] px-8 py-4">
          {footer.hint && <p className="t-body-sm text-center text-[var(--ql-fg-tertiary)]">{footer.hint}</p>}
          <PrimaryButton disabled={footer.disabled} busy={finishing} onClick={footer.run}>
            {footer.label}
          </PrimaryButton>
        </div>
      )}
      <ConfirmDialog
        open={leaving}
        onOpenChange={setLeaving}
        title="Leave setup?"
        description="Your progress is saved. You’ll pick up right where you left off."
        confirmLabel="Leave"
        cancelLabel="Keep going"
        onConfirm={() => void leave()}
      />
      {feedbackOpen && <FeedbackDialog open onOpenChange={setFeedbackOpen} />}
    </div>
  );
}

export default OnboardingFlow;
