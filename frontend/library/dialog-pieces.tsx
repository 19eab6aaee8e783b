import * as Dialog from "@radix-ui/react-dialog";
import { Children, isValidElement, useEffect, useRef, useState, type ComponentPropsWithoutRef, type CSSProperties, type ReactElement, type ReactNode } from "react";
import { cn } from "../ui/cn";
import { CornerCloseButton } from "../ui/sheet";

/** Marks the fixed top part of a `ScrollingDialogContent`. */
export function DialogHeader({ className, ...props }: ComponentPropsWithoutRef<"div">) {
  return <div data-slot="dialog-header" className={cn("flex flex-col gap-1.5", className)} {...props} />;
}

/** Marks the fixed bottom part of a `ScrollingDialogContent`. */
export function DialogFooter({ className, ...props }: ComponentPropsWithoutRef<"div">) {
  return <div data-slot="dialog-footer" className={cn("flex justify-end gap-2", className)} {...props} />;
}

function isPart(child: ReactNode, part: typeof DialogHeader | typeof DialogFooter): child is ReactElement {
  return isValidElement(child) && child.type === part;
}

/**
 * Splits the card's children into header, body and footer. Only a card with a
 * header, a footer and something between them gets a scrolling body; any
 * other shape scrolls as a whole.
 */
export function splitDialogParts(children: ReactNode): { header: ReactNode; body: ReactNode[]; footer: ReactNode } | null {
  const list = Children.toArray(children);
  if (list.length < 3) return null;
  const first = list[0];
  const last = list[list.length - 1];
  if (!isPart(first, DialogHeader) || !isPart(last, DialogFooter)) return null;
  return { header: first, body: list.slice(1, -1), footer: last };
}

/**
 * A centred modal card. With a header, a footer and a body between them only
 * the body scrolls: a fade appears at its top once scrolled down, and the
 * footer sits over a blurred band while content lies beneath it.
 */
export function ScrollingDialogContent({
  showClose = true,
  gap = 16,
  className,
  style,
  children,
  ...props
}: ComponentPropsWithoutRef<typeof Dialog.Content> & { showClose?: boolean; gap?: number }) {
  const parts = splitDialogParts(children);
  const body = useRef<HTMLDivElement>(null);
  const [scrolledDown, setScrolledDown] = useState(false);
  const [contentBelow, setContentBelow] = useState(false);

  const measure = () => {
    const node = body.current;
    if (!node) return;
    setScrolledDown(node.scrollTop > 0);
    setContentBelow(node.scrollTop + node.clientHeight < node.scrollHeight - 1);
  };
  useEffect(measure);

  return (
    <Dialog.Portal>
      <Dialog.Overlay className="fixed inset-0 z-50 bg-[var(--ql-surface-scrim)]" />
      <Dialog.Content
        data-slot="dialog-content"
        style={{ gap, ...style } as CSSProperties}
        className={cn(
          "fixed top-1/2 left-1/2 z-50 flex max-h-[calc(100vh-2rem)] w-[calc(100%-2rem)] max-w-lg -translate-x-1/2 -translate-y-1/2 flex-col rounded-[var(--ql-radius-xl)] bg-[var(--ql-surface-menu)] p-5 text-[var(--ql-fg-primary)] shadow-[var(--ql-shadow-float)]",
          !parts && "overflow-y-auto",
          className,
        )}
        {...props}
      >
        {parts ? (
          <>
            {parts.header}
            <div className="relative flex min-h-0 flex-1 flex-col">
              {scrolledDown && <div data-slot="dialog-top-fade" aria-hidden className="pointer-events-none absolute inset-x-0 top-0 z-10 h-6 bg-gradient-to-b from-[var(--ql-surface-menu)] to-transparent" />}
              <div ref={body} data-slot="dialog-body" onScroll={measure} style={{ gap } as CSSProperties} className="flex min-h-0 flex-1 flex-col overflow-y-auto">
                {parts.body}
              </div>
            </div>
            <div className="relative">
              {contentBelow && <div data-slot="dialog-footer-blur" aria-hidden className="pointer-events-none absolute inset-x-0 -top-6 h-6 backdrop-blur-[2px] [mask-image:linear-gradient(to_bottom,transparent,black)]" />}
              {parts.footer}
            </div>
          </>
        ) : (
          children
        )}
        {showClose && (
          <CornerCloseButton />
        )}
      </Dialog.Content>
    </Dialog.Portal>
  );
}

/** A 12 x 8 switch shape: filled with the knob right when on, outlined with the knob left when off. */
export function OnOffGlyph({ on }: { on: boolean }) {
  return (
    <svg width={12} height={8} viewBox="0 0 12 8" aria-hidden data-on={on || undefined}>
      <rect x={0.5} y={0.5} width={11} height={7} rx={3.5} fill={on ? "currentColor" : "none"} stroke="currentColor" />
      <circle cx={on ? 8 : 4} cy={4} r={2} fill={on ? "var(--ql-surface-menu, #000)" : "currentColor"} />
    </svg>
  );
}

/**
 * Pictures of the two window styles, for the style choice in onboarding and
 * the appearance settings. Drawn as vector pictures so they stay sharp at any
 * scale and need no file of their own.
 */
export function WindowStylePicture({ style, className }: { style: "floating" | "notch"; className?: string }) {
  const label = style === "floating" ? "Floating bar" : "Notch bar";
  return (
    <svg viewBox="0 0 160 100" role="img" aria-label={label} data-window-style={style} className={className}>
      <rect x={0} y={0} width={160} height={100} rx={8} fill="#26262a" />
      <rect x={8} y={8} width={144} height={84} rx={4} fill="#3a3a40" />
      {style === "floating" ? (
        <g>
          <rect x={52} y={74} width={56} height={12} rx={6} fill="#161616" stroke="#ffffff33" />
          <circle cx={62} cy={80} r={3} fill="#ff6567" />
          <rect x={70} y={78.5} width={30} height={3} rx={1.5} fill="#ffffff66" />
        </g>
      ) : (
        <g>
          <path d="M56 8 h48 v6 a6 6 0 0 1 -6 6 h-36 a6 6 0 0 1 -6 -6 z" fill="#0b0b0b" />
          <circle cx={66} cy={13} r={2.5} fill="#ff6567" />
          <rect x={72} y={11.5} width={24} height={3} rx={1.5} fill="#ffffff66" />
        </g>
      )}
    </svg>
  );
}
