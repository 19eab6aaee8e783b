import * as Dialog from "@radix-ui/react-dialog";
import { cn } from "./cn";

export interface ConfirmDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: string;
  description?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  variant?: "default" | "destructive";
  onConfirm(): void;
  onCancel?(): void;
}

export function ConfirmDialog({ open, onOpenChange, title, description, confirmLabel = "Confirm", cancelLabel = "Cancel", variant = "default", onConfirm, onCancel }: ConfirmDialogProps) {
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-[var(--ql-surface-scrim)]" />
        <Dialog.Content className="fixed top-1/2 left-1/2 z-50 w-[calc(100%-2rem)] max-w-[425px] -translate-x-1/2 -translate-y-1/2 rounded-[var(--ql-radius-xl)] bg-[var(--ql-surface-menu)] p-5 text-[var(--ql-fg-primary)] shadow-[var(--ql-shadow-float)]">
          <Dialog.Title className="t-title-lg">{title}</Dialog.Title>
          {description !== undefined ? (
            <Dialog.Description className="t-body mt-2 whitespace-pre-line text-[var(--ql-fg-secondary)]">{description}</Dialog.Description>
          ) : (
            <Dialog.Description className="sr-only">{title}</Dialog.Description>
          )}
          <div className="mt-5 flex justify-end gap-2">
            <button
              type="button"
              data-ql-box="confirm-cancel"
              className="t-body-strong rounded-[var(--ql-radius-pill)] px-3 py-1.5 hover:bg-[var(--ql-surface-hover)]"
              onClick={() => {
                onCancel?.();
                onOpenChange(false);
              }}
            >
              {cancelLabel}
            </button>
            <button
              type="button"
              data-ql-box="confirm-action"
              className={cn(
                "t-body-strong rounded-[var(--ql-radius-pill)] px-3 py-1.5 text-white",
                variant === "destructive" ? "bg-[var(--ql-fg-destructive)]" : "bg-[var(--ql-surface-brand)]",
              )}
              onClick={() => {
                onConfirm();
                onOpenChange(false);
              }}
            >
              {confirmLabel}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
