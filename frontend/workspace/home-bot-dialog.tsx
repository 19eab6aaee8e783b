// "Send a bot": a meeting link pasted by the user becomes a cloud bot that
// joins and records the meeting. The sender remembers the links of this
// view, so that a second send of the same meeting only says the bot is
// already on its way.

import { Loader2 } from "lucide-react";
import { useState } from "react";
import { toast } from "sonner";
import { errorText } from "../shell/bridge";
import { focusOnMount } from "../ui/focus-on-mount";
import { Frame, PLAIN, PRIMARY } from "./collection-dialogs";
import type { MeetingBotSender, SendOutcome } from "./home-model";

export const SEND_BOT_TEXT = "Paste any supported meeting link. Quillory will join and add the recording here.";

export interface SendBotDialogProps {
  open: boolean;
  sender: MeetingBotSender;
  activeLocalRecordingId: string | null;
  onClose(): void;
  /** A bot was sent (or was already on its way): its recording goes first in the list. */
  onSent(outcome: Exclude<SendOutcome, { kind: "ignored" }>): void;
}

const attachFailed = (error: unknown) => {
  console.warn("[CaptureCoordination] Could not attach sent bot to active recording", errorText(error));
  toast.warning("Bot sent, but the active recording could not be linked", { description: "The bot will still record this meeting in Quillory." });
};

export function SendBotDialog({ open, sender, activeLocalRecordingId, onClose, onSent }: SendBotDialogProps) {
  const [link, setLink] = useState("");
  const [busy, setBusy] = useState(false);
  const send = async () => {
    if (!link.trim() || busy) return;
    setBusy(true);
    try {
      const outcome = await sender.send(link, activeLocalRecordingId, attachFailed);
      if (outcome.kind === "ignored") return;
      if (outcome.kind === "already") toast.info("Quillory bot is already joining this meeting");
      else toast.success("Quillory bot is joining the meeting");
      setLink("");
      onSent(outcome);
      onClose();
    } catch (error) {
      toast.error("Could not send the bot", { description: errorText(error) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <Frame
      open={open}
      busy={busy}
      onClose={onClose}
      title="Send a bot"
      description={SEND_BOT_TEXT}
      footer={
        <>
          <button type="button" className={PLAIN} disabled={busy} onClick={onClose}>
            Cancel
          </button>
          <button type="button" className={PRIMARY} disabled={busy || !link.trim()} onClick={() => void send()}>
            {busy && <Loader2 aria-hidden className="mr-1 inline size-4 animate-spin" />}
            Send bot
          </button>
        </>
      }
    >
      <label className="t-label flex flex-col gap-1">
        Meeting link
        <input
          ref={focusOnMount}
          value={link}
          placeholder="https://meet.google.com/abc-defg-hij"
          onChange={(e) => setLink(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && void send()}
          className="t-body rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-3 py-2"
        />
      </label>
    </Frame>
  );
}
