import * as RadixTooltip from "@radix-ui/react-tooltip";
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { installKeyboardIntent, lastInputWasKeyPress } from "./keyboard-intent";

export interface TooltipProps {
  label: ReactNode;
  shortcut?: string;
  side?: "top" | "bottom" | "left" | "right";
  align?: "start" | "center" | "end";
  delay?: number;
  sideOffset?: number;
  /** The widest the tooltip gets, in px; longer words wrap. */
  maxWidth?: number;
  /** Told each time the tooltip opens or closes. */
  onOpenChange?: (open: boolean) => void;
  children: ReactNode;
}

/** The delay of tooltips that do not state one; a sidebar sets it to 0 for everything inside. */
export const TooltipDelayContext = createContext(500);

/** A tooltip that pointer hover opens, and focus opens only after a key press. */
export function Tooltip({ label, shortcut, side = "top", align = "center", delay, sideOffset = 6, maxWidth, onOpenChange, children }: TooltipProps) {
  const inheritedDelay = useContext(TooltipDelayContext);
  const [open, setOpen] = useState(false);
  useEffect(() => installKeyboardIntent(), []);
  return (
    <RadixTooltip.Provider delayDuration={delay ?? inheritedDelay}>
      <RadixTooltip.Root
        open={open}
        onOpenChange={(next) => {
          if (next && document.activeElement && !lastInputWasKeyPress() && !(document.activeElement as HTMLElement).matches(":hover")) {
            return;
          }
          setOpen(next);
          onOpenChange?.(next);
        }}
        disableHoverableContent
      >
        <RadixTooltip.Trigger asChild data-slot="tooltip-trigger">
          {children}
        </RadixTooltip.Trigger>
        <RadixTooltip.Portal>
          <RadixTooltip.Content
            data-slot="tooltip-content"
            side={side}
            align={align}
            sideOffset={sideOffset}
            style={maxWidth === undefined ? undefined : { maxWidth, overflowWrap: "break-word" }}
            className="t-caption z-50 rounded-[8px] bg-[var(--ql-fg-primary)] px-2 py-1 text-[var(--ql-surface-page)]"
          >
            {label}
            {shortcut && <span className="ml-2 opacity-60">{shortcut}</span>}
          </RadixTooltip.Content>
        </RadixTooltip.Portal>
      </RadixTooltip.Root>
    </RadixTooltip.Provider>
  );
}
