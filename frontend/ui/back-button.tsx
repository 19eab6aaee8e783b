import { ArrowLeft } from "lucide-react";
import type { ComponentPropsWithoutRef } from "react";
import { cn } from "./cn";

/** A 28-pixel outlined button leading back to the previous view. */
export function BackButton({ className, children = "Back", type = "button", ...props }: ComponentPropsWithoutRef<"button">) {
  return (
    <button
      type={type}
      data-slot="back-button"
      className={cn("t-label inline-flex h-7 items-center gap-1 rounded-full border border-[var(--ql-border-strong)] px-2.5 hover:bg-[var(--ql-surface-hover)]", className)}
      {...props}
    >
      <ArrowLeft aria-hidden className="size-3.5" />
      {children}
    </button>
  );
}
