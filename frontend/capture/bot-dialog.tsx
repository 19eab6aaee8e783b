// The "Send a bot" dialog: a meeting link and a send button. The sending
// itself belongs to the view that opens it.

import * as Dialog from "@radix-ui/react-dialog";
import { Loader2 } from "lucide-react";
import { cn } from "../ui/cn";
import { focusOnMount } from "../ui/focus-on-mount";

export interface BotDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  url: string;
  onUrlChange(url: string): void;
  sending: boolean;
  onSend(): void;
}

export function BotDialog({ open, onOpenChange, url, onUrlChange, sending, onSend }: BotDialogProps) {
  const canSend = url.trim() !== "" && !sending;
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-[var(--ql-surface-scrim)]" />
        <Dialog.Content
          data-testid="bot-dialog"
          className="fixed top-1/2 left-1/2 z-50 w-[calc(100%-2rem)] max-w-[425px] -translate-x-1/2 -translate-y-1/2 rounded-[var(--ql-radius-xl)] bg-[var(--ql-surface-menu)] p-5 text-[var(--ql-fg-primary)] shadow-[var(--ql-shadow-float)]"
        >
          <Dialog.Title className="t-title-lg">Send a bot</Dialog.Title>
          <Dialog.Description className="t-body mt-2 text-[var(--ql-fg-secondary)]">Paste any supported meeting link. Quillory will join and add the recording here.</Dialog.Description>
          <label className="t-body-strong mt-4 block" htmlFor="bot-dialog-url">
            Meeting link
          </label>
          <input
            id="bot-dialog-url"
            ref={focusOnMount}
            className="t-body mt-1 w-full rounded-[var(--ql-radius-md)] border border-[var(--ql-border-subtle)] bg-transparent px-3 py-2"
            placeholder="https://zoom.us/j/1234567890"
            value={url}
            onChange={(event) => onUrlChange(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && canSend) onSend();
            }}
          />
          <div className="mt-5 flex justify-end gap-2">
            <button type="button" className="t-body-strong rounded-[var(--ql-radius-pill)] px-3 py-1.5 hover:bg-[var(--ql-surface-hover)]" onClick={() => onOpenChange(false)}>
              Cancel
            </button>
            <button
              type="button"
              disabled={!canSend}
              onClick={onSend}
              className={cn("t-body-strong inline-flex items-center gap-1 rounded-[var(--ql-radius-pill)] bg-[var(--ql-surface-brand)] px-3 py-1.5 text-white", !canSend && "opacity-50")}
            >
              {sending && <Loader2 className="size-4 animate-spin" aria-hidden />}
              Send bot
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
