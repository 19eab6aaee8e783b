// The rating asked for after a recording, once the user leaves the page of
// the recording that just ended. Never in developer mode or once the user
// turned it off.

import * as Dialog from "@radix-ui/react-dialog";
import { Loader2, Star } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { FEEDBACK_EMAIL_KEY, feedbackFailureText, feedback_frontend_context, rememberEmail } from "../library/feedback-dialog";
import type { LocalRecording } from "../library/recordings/recording-model";
import { errorText, invoke } from "../shell/bridge";
import { readKey, writeKey } from "../shell/storage";

export const RATING_ENABLED_KEY = "post_call_rating_enabled";
export const RATING_CAPTIONS = ["Tap to rate", "Poor", "Fair", "Good", "Great", "Excellent!"] as const;

/** Whether the rating may be asked for now. */
export function ratingWanted(): boolean {
  return readKey("devMode") !== "true" && readKey(RATING_ENABLED_KEY) !== "false";
}

export function RatingDialog({ recording, accountEmail, onClose }: { recording: LocalRecording | null; accountEmail: string | null; onClose(): void }) {
  const [stars, setStars] = useState(0);
  const [message, setMessage] = useState("");
  const [email, setEmail] = useState(() => readKey(FEEDBACK_EMAIL_KEY) ?? accountEmail ?? "");
  const [dontAsk, setDontAsk] = useState(false);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sent, setSent] = useState(false);
  const reset = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (reset.current && clearTimeout(reset.current)), []);

  const close = () => {
    onClose();
    reset.current = setTimeout(() => {
      setStars(0);
      setMessage("");
      setDontAsk(false);
      setError(null);
      setSent(false);
    }, 200);
  };
  const honourDontAsk = () => {
    if (dontAsk) writeKey(RATING_ENABLED_KEY, "false");
  };

  const send = async () => {
    if (stars < 1 || stars > 5) {
      setError("Please choose a rating from 1 to 5 stars.");
      return;
    }
    setSending(true);
    setError(null);
    const typed = email.trim();
    if (typed) rememberEmail(typed);
    try {
      await invoke("send_feedback", {
        feedback: message.trim(),
        feedbackType: "Call Rating",
        userEmail: typed || accountEmail || null,
        rating: stars,
        recordingId: recording?.id ?? null,
        recordingTitle: recording?.title || null,
        frontendContext: feedback_frontend_context(),
      });
      honourDontAsk();
      setSent(true);
    } catch (e) {
      console.error("Failed to send rating:", e);
      setError(feedbackFailureText(errorText(e), "Couldn't send your feedback. Check your connection and try again."));
    } finally {
      setSending(false);
    }
  };

  return (
    <Dialog.Root open={recording !== null} onOpenChange={(open) => !open && close()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-[var(--ql-surface-scrim)]" />
        <Dialog.Content className="fixed top-1/2 left-1/2 z-50 flex w-[calc(100%-2rem)] max-w-[460px] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 rounded-[var(--ql-radius-xl)] bg-[var(--ql-surface-menu)] p-5 text-[var(--ql-fg-primary)]">
          {sent ? (
            <div className="flex flex-col items-center gap-2 py-4 text-center">
              <Dialog.Title className="t-title-lg">Thank you!</Dialog.Title>
              <Dialog.Description className="t-body text-[var(--ql-fg-secondary)]">Your feedback helps us improve.</Dialog.Description>
              <button type="button" onClick={close} className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1">
                Close
              </button>
            </div>
          ) : (
            <>
              <div>
                <Dialog.Title className="t-title-lg">How was your recording?</Dialog.Title>
                <Dialog.Description className="t-body mt-1 text-[var(--ql-fg-secondary)]">
                  We&apos;re in early access and iterating quickly. Your feedback dramatically helps us improve Quillory Dozovoza.
                </Dialog.Description>
              </div>
              <div className="flex flex-col items-center gap-1">
                <div role="radiogroup" aria-label="Rating" className="flex gap-1">
                  {[1, 2, 3, 4, 5].map((n) => (
                    <button key={n} type="button" role="radio" aria-checked={stars === n} aria-label={`${n} star${n > 1 ? "s" : ""}`} onClick={() => setStars(n)}>
                      <Star aria-hidden className={`size-7 ${n <= stars ? "fill-current text-[var(--ql-fg-warn,#f5b400)]" : "text-[var(--ql-fg-tertiary)]"}`} />
                    </button>
                  ))}
                </div>
                <span className="t-caption text-[var(--ql-fg-secondary)]">{RATING_CAPTIONS[stars]}</span>
              </div>
              <textarea
                aria-label="Message"
                placeholder="Tell us what you liked, what you didn't like, or what we can do better..."
                value={message}
                onChange={(e) => setMessage(e.target.value)}
                className="t-body min-h-20 rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent p-2"
              />
              <label className="t-label flex flex-col gap-1">
                Email (optional) - for follow-up
                <input type="email" value={email} onChange={(e) => setEmail(e.target.value)} onBlur={() => rememberEmail(email)} className="t-body h-8 rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2" />
                <span className="t-caption text-[var(--ql-fg-tertiary)]">If you&apos;d like us to follow up, provide your email.</span>
              </label>
              <label className="t-body-sm flex items-center gap-2">
                <input type="checkbox" checked={dontAsk} onChange={(e) => setDontAsk(e.target.checked)} />
                Don&apos;t ask me again (you can re-enable this in Settings → General)
              </label>
              {error && <p role="alert" className="t-body-sm text-[var(--ql-fg-destructive,#e5484d)]">{error}</p>}
              <div className="flex justify-end gap-2">
                <button
                  type="button"
                  onClick={() => {
                    honourDontAsk();
                    close();
                  }}
                  className="t-label rounded-full px-3 py-1"
                >
                  Skip
                </button>
                <button type="button" disabled={stars === 0 || sending} onClick={() => void send()} className="t-label inline-flex items-center gap-1 rounded-full bg-[var(--ql-fg-primary)] px-3 py-1 text-[var(--background)] disabled:opacity-50">
                  {sending && <Loader2 aria-hidden className="size-3.5 animate-spin" />}
                  {sending ? "Sending..." : "Send Feedback"}
                </button>
              </div>
            </>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
