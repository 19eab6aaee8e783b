// A window's toaster, and the room it leaves for what a view floats at the
// bottom of the window. Toasts stack in the bottom-right corner; a view's
// floating notice (the live recording's capture notice, bottom centre)
// registers its box here, and while a box lies in the toaster's column the
// toasts stack above it instead of covering it. At a wide window the two
// sit side by side and nothing moves; at the dashboard's default and
// minimum widths they would overlap by a third of a toast or more.

import { useEffect, useState, type RefObject } from "react";
import { Toaster } from "sonner";

/** A box in the window's coordinates, as getBoundingClientRect gives it. */
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The toaster's own geometry (its library's defaults): toast width, the
 * distance from the window's right and bottom edges, and the window width
 * at or below which it spans the whole width instead. */
export const TOASTER_WIDTH = 356;
export const TOASTER_EDGE = 24;
export const TOASTER_FULL_WIDTH_BELOW = 600;
/** Between a toast and the box it stacks above. */
export const TOASTER_GAP_ABOVE_BOX = 12;

/** How far above the window's bottom edge the toaster stacks its toasts:
 * `base`, or just above the highest of `boxes` that lies in its column. */
export function toasterBottom(viewport: { width: number; height: number }, boxes: readonly Box[], base: number): number {
  const full = viewport.width <= TOASTER_FULL_WIDTH_BELOW;
  const columnLeft = full ? 0 : viewport.width - TOASTER_EDGE - TOASTER_WIDTH;
  const columnRight = full ? viewport.width : viewport.width - TOASTER_EDGE;
  let bottom = base;
  for (const box of boxes) {
    const empty = box.right <= box.left || box.bottom <= box.top;
    if (empty || box.right <= columnLeft || box.left >= columnRight) continue;
    bottom = Math.max(bottom, Math.ceil(viewport.height - box.top + TOASTER_GAP_ABOVE_BOX));
  }
  return bottom;
}

const keptClear = new Set<HTMLElement>();
const toasters = new Set<() => void>();
const measureAll = () => toasters.forEach((measure) => measure());

/** Keeps the toasts of this window clear of the element while it is mounted. */
export function useKeepClearOfToasts(ref: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    keptClear.add(element);
    measureAll();
    // Its text can wrap onto more lines, and the view around it can grow
    // or shrink (a row above it goes, a scroll bar comes) and so move it:
    // the element and each box it sits in are watched for their size.
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measureAll);
    for (let e: Element | null = element; e; e = e.parentElement) observer?.observe(e);
    return () => {
      observer?.disconnect();
      keptClear.delete(element);
      measureAll();
    };
  }, [ref]);
}

function useToasterBottom(base: number): number {
  const [bottom, setBottom] = useState(base);
  useEffect(() => {
    const measure = () =>
      setBottom(toasterBottom({ width: window.innerWidth, height: window.innerHeight }, Array.from(keptClear, (e) => e.getBoundingClientRect()), base));
    toasters.add(measure);
    window.addEventListener("resize", measure);
    // A box floated in a view that scrolls moves with it (scroll events do
    // not bubble: they are caught on their way down).
    document.addEventListener("scroll", measure, { capture: true, passive: true });
    measure();
    return () => {
      toasters.delete(measure);
      window.removeEventListener("resize", measure);
      document.removeEventListener("scroll", measure, { capture: true });
    };
  }, [base]);
  return bottom;
}

function useRootAppearanceClass(): "light" | "dark" {
  const read = () => (document.documentElement.classList.contains("light") ? "light" : "dark");
  const [appearance, setAppearance] = useState<"light" | "dark">(read);
  useEffect(() => {
    const observer = new MutationObserver(() => setAppearance(read()));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
    return () => observer.disconnect();
  }, []);
  return appearance;
}

/** The toaster of a window; "raised" keeps clear of a window's own bottom bar. */
export function WindowToaster({ placement }: { placement: "default" | "raised" }) {
  const appearance = useRootAppearanceClass();
  const bottom = useToasterBottom(placement === "raised" ? 76 : TOASTER_EDGE);
  return <Toaster position="bottom-right" closeButton gap={6} theme={appearance} offset={{ bottom }} mobileOffset={{ bottom }} />;
}
