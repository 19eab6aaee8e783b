import * as Dialog from "@radix-ui/react-dialog";
import { Loader2, MessageSquare } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { errorText, invoke } from "../shell/bridge";
import { readKey, writeKey } from "../shell/storage";
import { SegmentedControl } from "./segmented-control";

export type FeedbackType = "Feedback" | "Bug Report" | "Feature Request";

export const FEEDBACK_TYPES: readonly { value: FeedbackType; label: string }[] = [
  { value: "Feedback", label: "General Feedback" },
  { value: "Bug Report", label: "Bug Report" },
  { value: "Feature Request", label: "Feature Request" },
];

export const FEEDBACK_EMAIL_KEY = "ql-recorder-feedback-email";

export function feedbackPlaceholder(type: FeedbackType): string {
  if (type === "Bug Report") return "Please describe the bug and steps to reproduce it...";
  if (type === "Feature Request") return "Describe the feature you would like to see...";
  return "Share your thoughts with us...";
}

export function feedback_frontend_context() {
  return {
    preferredMicDeviceId: readKey("preferred_mic_device"),
    preferredSpeakerDeviceId: readKey("preferred_speaker_device"),
    devModeEnabled: readKey("devMode") === "true",
    useStaging: readKey("use_staging") === "true",
    useLocalQuillory: readKey("use_local_ql") === "true",
    selectedWorkspaceId: readKey("selected_workspace"),
  };
}

export function rememberEmail(email: string): void {
  const trimmed = email.trim();
  if (trimmed.length > 0) writeKey(FEEDBACK_EMAIL_KEY, trimmed);
}

export const FEEDBACK_NO_ROUTE_TEXT = "Feedback cannot be sent from this build: it has no feedback address set up. Your message is still here to copy.";

/**
 * What a failed send tells the user: trying again (`retry`, each dialog's
 * own words) helps only when a route exists; a build without any says so
 * instead of asking for a retry that can never work.
 */
export function feedbackFailureText(error: string, retry = "Failed to send feedback. Please try again."): string {
  if (/Quillory: .*not configured.*; Slack: .*not configured/.test(error) || /Quillory: Not authenticated; Slack: .*not configured/.test(error))
    return FEEDBACK_NO_ROUTE_TEXT;
  return retry;
}

export function FeedbackDialog({ open, onOpenChange, accountEmail }: { open: boolean; onOpenChange(open: boolean): void; accountEmail?: string | null }) {
  const [type, setType] = useState<FeedbackType>("Feedback");
  const [message, setMessage] = useState("");
  const [email, setEmail] = useState(() => readKey(FEEDBACK_EMAIL_KEY) ?? accountEmail ?? "");
  const [sending, setSending] = useState(false);
  const [failed, setFailed] = useState<string | null>(null);
  const [sent, setSent] = useState(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  const send = async () => {
    if (message.trim().length === 0 || sending) return;
    setSending(true);
    setFailed(null);
    const typed = email.trim();
    const userEmail = typed.length > 0 ? typed : accountEmail?.trim() || null;
    if (userEmail) rememberEmail(userEmail);
    try {
      await invoke("send_feedback", {
        feedback: message.trim(),
        feedbackType: type,
        userEmail,
        rating: null,
        recordingId: null,
        recordingTitle: null,
        frontendContext: feedback_frontend_context(),
      });
      setSent(true);
      timers.current.push(
        setTimeout(() => {
          onOpenChange(false);
          timers.current.push(
            setTimeout(() => {
              setMessage("");
              setType("Feedback");
              setSent(false);
            }, 200),
          );
        }, 1500),
      );
    } catch (error) {
      console.error("Failed to send feedback:", error);
      setFailed(feedbackFailureText(errorText(error)));
    } finally {
      setSending(false);
    }
  };

  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-[var(--ql-surface-scrim)]" />
        <Dialog.Content className="fixed top-1/2 left-1/2 z-50 flex w-[calc(100%-2rem)] max-w-[480px] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 rounded-[var(--ql-radius-xl)] bg-[var(--ql-surface-menu)] p-5 text-[var(--ql-fg-primary)]">
          {sent ? (
            <div className="flex flex-col items-center gap-1 py-6 text-center">
              <Dialog.Title className="t-title-lg">Thank you!</Dialog.Title>
              <Dialog.Description className="t-body text-[var(--ql-fg-secondary)]">Your feedback has been sent.</Dialog.Description>
            </div>
          ) : (
            <>
              <div>
                <Dialog.Title className="t-title-lg flex items-center gap-2">
                  <MessageSquare aria-hidden className="size-4" strokeWidth={1.5} />
                  Send Feedback
                </Dialog.Title>
                <Dialog.Description className="t-body-sm text-[var(--ql-fg-secondary)]">
                  Help us improve Quillory Dozovoza by sharing your thoughts.
                </Dialog.Description>
              </div>
              <div className="flex flex-col gap-1">
                <span className="t-label">Type</span>
                <SegmentedControl<FeedbackType> ariaLabel="Feedback type" items={FEEDBACK_TYPES} value={type} onValueChange={setType} fill disabled={sending} />
              </div>
              <label className="flex flex-col gap-1">
                <span className="t-label select-none">Your message</span>
                <textarea
                  value={message}
                  onChange={(e) => setMessage(e.target.value)}
                  placeholder={feedbackPlaceholder(type)}
                  disabled={sending}
                  autoComplete="off"
                  autoCorrect="off"
                  autoCapitalize="off"
                  spellCheck={false}
                  className="t-body min-h-[120px] rounded-[12px] border border-[var(--ql-border-strong)] bg-transparent p-2"
                />
              </label>
              <label className="flex flex-col gap-1">
                <span className="t-label select-none">Email (optional)</span>
                <input
                  type="email"
                  value={email}
                  onChange={(e) => setEmail(e.target.value)}
                  onBlur={() => rememberEmail(email)}
                  placeholder="you@example.com"
                  disabled={sending}
                  autoComplete="off"
                  autoCorrect="off"
                  autoCapitalize="off"
                  spellCheck={false}
                  className="t-body h-9 rounded-[12px] border border-[var(--ql-border-strong)] bg-transparent px-2"
                />
                <span className="t-caption text-[var(--ql-fg-tertiary)]">
                  If you'd like us to follow up when we resolve your issue or ship this feature, please provide your email.
                </span>
                {accountEmail && email.trim().length === 0 && <span className="t-caption">Sending as: {accountEmail}</span>}
              </label>
              {failed && (
                <p role="alert" className="t-body-sm text-[var(--ql-fg-destructive)]">
                  {failed}
                </p>
              )}
              <div className="flex justify-end gap-2">
                <button type="button" disabled={sending} onClick={() => onOpenChange(false)} className="t-body-strong rounded-full px-3 py-1.5 hover:bg-[var(--ql-surface-hover)] disabled:opacity-50">
                  Cancel
                </button>
                <button
                  type="button"
                  disabled={sending || message.trim().length === 0}
                  onClick={() => void send()}
                  className="t-body-strong inline-flex items-center gap-1 rounded-full bg-[var(--ql-surface-brand)] px-3 py-1.5 text-white disabled:opacity-50"
                >
                  {sending ? (
                    <>
                      <Loader2 aria-hidden className="size-3.5 animate-spin" />
                      Sending...
                    </>
                  ) : (
                    "Send Feedback"
                  )}
                </button>
              </div>
            </>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
