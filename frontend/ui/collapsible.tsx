import { createContext, useContext, useId, useLayoutEffect, useRef, useState, type ComponentPropsWithoutRef, type CSSProperties, type ReactNode } from "react";

interface CollapsibleState {
  open: boolean;
  setOpen(open: boolean): void;
  contentId: string;
}

const CollapsibleContext = createContext<CollapsibleState | null>(null);

function useCollapsible(): CollapsibleState {
  const value = useContext(CollapsibleContext);
  if (!value) throw new Error("Collapsible parts must be used within a Collapsible.");
  return value;
}

export function Collapsible({
  open: controlled,
  defaultOpen = false,
  onOpenChange,
  children,
  ...props
}: Omit<ComponentPropsWithoutRef<"div">, "children"> & { open?: boolean; defaultOpen?: boolean; onOpenChange?(open: boolean): void; children: ReactNode }) {
  const [own, setOwn] = useState(defaultOpen);
  const open = controlled ?? own;
  const contentId = useId();
  const setOpen = (next: boolean) => {
    if (controlled === undefined) setOwn(next);
    onOpenChange?.(next);
  };
  return (
    <CollapsibleContext.Provider value={{ open, setOpen, contentId }}>
      <div data-slot="collapsible" data-state={open ? "open" : "closed"} {...props}>
        {children}
      </div>
    </CollapsibleContext.Provider>
  );
}

export function CollapsibleTrigger({ onClick, ...props }: ComponentPropsWithoutRef<"button">) {
  const { open, setOpen, contentId } = useCollapsible();
  return (
    <button
      type="button"
      data-slot="collapsible-trigger"
      data-state={open ? "open" : "closed"}
      aria-expanded={open}
      aria-controls={contentId}
      onClick={(e) => {
        onClick?.(e);
        if (!e.defaultPrevented) setOpen(!open);
      }}
      {...props}
    />
  );
}

/**
 * The content measures itself while open and publishes its size as
 * --collapsible-content-height / --collapsible-content-width, so styles can
 * animate the opening without knowing the size in advance.
 */
export function CollapsibleContent({ style, children, ...props }: ComponentPropsWithoutRef<"div">) {
  const { open, contentId } = useCollapsible();
  const ref = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<{ height: number; width: number }>({ height: 0, width: 0 });
  useLayoutEffect(() => {
    const node = ref.current;
    if (!open || !node) return;
    const measure = () => setSize({ height: node.scrollHeight, width: node.scrollWidth });
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(node);
    return () => observer.disconnect();
  }, [open]);
  return (
    <div
      ref={ref}
      id={contentId}
      data-slot="collapsible-content"
      data-state={open ? "open" : "closed"}
      hidden={!open}
      style={{ "--collapsible-content-height": `${size.height}px`, "--collapsible-content-width": `${size.width}px`, ...style } as CSSProperties}
      {...props}
    >
      {open && children}
    </div>
  );
}
