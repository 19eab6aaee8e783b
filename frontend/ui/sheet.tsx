import { X } from "lucide-react";
import * as Dialog from "@radix-ui/react-dialog";
import type { ComponentPropsWithoutRef, ReactNode } from "react";
import { cn } from "./cn";

export type SheetSide = "top" | "right" | "bottom" | "left";

const SIDE_CLASS: Record<SheetSide, string> = {
  right: "inset-y-0 right-0 h-full w-3/4 max-w-sm border-l",
  left: "inset-y-0 left-0 h-full w-3/4 max-w-sm border-r",
  top: "inset-x-0 top-0 h-auto border-b",
  bottom: "inset-x-0 bottom-0 h-auto border-t",
};

/** The close button in the top right corner of a modal card or panel. */
export function CornerCloseButton() {
  return (
    <Dialog.Close className="absolute top-3 right-3 rounded-full p-1 opacity-70 hover:opacity-100">
      <X aria-hidden className="size-4" />
      <span className="sr-only">Close</span>
    </Dialog.Close>
  );
}

export function Sheet(props: ComponentPropsWithoutRef<typeof Dialog.Root>) {
  return <Dialog.Root data-slot="sheet" {...props} />;
}

export const SheetTrigger = Dialog.Trigger;
export const SheetClose = Dialog.Close;

/** A modal panel sliding in from one side over a dimmed page. */
export function SheetContent({
  side = "right",
  showClose = true,
  className,
  children,
  ...props
}: ComponentPropsWithoutRef<typeof Dialog.Content> & { side?: SheetSide; showClose?: boolean; children?: ReactNode }) {
  return (
    <Dialog.Portal>
      <Dialog.Overlay data-slot="sheet-overlay" className="fixed inset-0 z-50 bg-black/50" />
      <Dialog.Content
        data-slot="sheet-content"
        data-side={side}
        className={cn(
          "fixed z-50 flex flex-col gap-4 border-[var(--ql-border-subtle)] bg-[var(--surface-page,var(--ql-surface-page))] shadow-[var(--ql-shadow-float)]",
          SIDE_CLASS[side],
          className,
        )}
        {...props}
      >
        {children}
        {showClose && (
          <CornerCloseButton />
        )}
      </Dialog.Content>
    </Dialog.Portal>
  );
}

export function SheetHeader({ className, ...props }: ComponentPropsWithoutRef<"div">) {
  return <div data-slot="sheet-header" className={cn("flex flex-col gap-1.5 p-4", className)} {...props} />;
}

export function SheetTitle({ className, ...props }: ComponentPropsWithoutRef<typeof Dialog.Title>) {
  return <Dialog.Title data-slot="sheet-title" className={cn("t-title-lg", className)} {...props} />;
}

export function SheetDescription({ className, ...props }: ComponentPropsWithoutRef<typeof Dialog.Description>) {
  return <Dialog.Description data-slot="sheet-description" className={cn("t-body text-[var(--ql-fg-secondary)]", className)} {...props} />;
}
