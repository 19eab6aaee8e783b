// The first-run setup window ("setup"): welcome and sign-in, the tools the
// user wants, the permissions those need, the look, and a review of the
// resulting setup. Every step change is saved in the core, so a setup that
// is left resumes where it stopped; finishing marks it complete, starts
// meeting detection when meetings were chosen and closes the window.

import { ArrowLeft, MessageSquare, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../../shell/bridge";
import { detectPlatform } from "../../shell/platform";
import { destroyWindow, hideWindow } from "../../shell/window-shell";
import { cn } from "../../ui/cn";
import { ConfirmDialog } from "../../ui/confirm-dialog";
import { FeedbackDialog } from "../feedback-dialog";
import { goalsOf, STEP_NAMES, stepOf, stepPatch, STEPS, type Goals, type ReviewFacts, type Step } from "./onboarding-model";
import { dragFrom, GoalCard, PrimaryButton, StepTitle } from "./onboarding-parts";
import { useOnboardingState } from "./onboarding-state";
import { WelcomeStep } from "./welcome-step";
import { PermissionsStep } from "./permissions-step";
import { AppearanceStep } from "./appearance-step";
import { prepareReview, reviewSwitcher, ReviewStep } from "./review-step";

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
