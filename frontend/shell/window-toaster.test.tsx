import { act, render } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, describe, expect, it, vi } from "vitest";
import { NoticeCard } from "../recording-detail/live-parts";
import { toasterBottom, WindowToaster, type Box } from "./window-toaster";

// The live recording's capture notice as the dashboard lays it out: 356
// pixels wide, centred in the pane right of the 230-pixel sidebar, 66
// pixels tall with its bottom 66 pixels above the window's.
function noticeBox(width: number, height: number): Box {
  const centre = (230 + width) / 2;
  return { left: centre - 178, right: centre + 178, top: height - 132, bottom: height - 66 };
}

describe("where the toaster stacks its toasts", () => {
  it.each([
    // The dashboard's minimum, default and a wide width.
    { what: "minimum width: above the notice", width: 700, height: 500, boxes: [noticeBox(700, 500)], base: 24, bottom: 144 },
    { what: "default width: above the notice", width: 940, height: 780, boxes: [noticeBox(940, 780)], base: 24, bottom: 144 },
    { what: "wide: beside the notice, in its corner", width: 1600, height: 900, boxes: [noticeBox(1600, 900)], base: 24, bottom: 24 },
    { what: "a box ending where the column starts is beside it", width: 940, height: 780, boxes: [{ left: 200, right: 560, top: 600, bottom: 700 }], base: 24, bottom: 24 },
    { what: "a box one pixel into the column is under it", width: 940, height: 780, boxes: [{ left: 200, right: 561, top: 600, bottom: 700 }], base: 24, bottom: 192 },
    { what: "nothing to keep clear of", width: 940, height: 780, boxes: [], base: 24, bottom: 24 },
    { what: "a box that is not drawn", width: 940, height: 780, boxes: [{ left: 0, right: 0, top: 0, bottom: 0 }], base: 24, bottom: 24 },
    { what: "a raised toaster already above a low box", width: 940, height: 780, boxes: [{ left: 600, right: 800, top: 730, bottom: 760 }], base: 76, bottom: 76 },
    { what: "the highest of two boxes", width: 940, height: 780, boxes: [noticeBox(940, 780), { left: 700, right: 900, top: 500, bottom: 560 }], base: 24, bottom: 292 },
    { what: "a narrow window's toasts span it: any box is under them", width: 560, height: 640, boxes: [{ left: 10, right: 60, top: 500, bottom: 560 }], base: 76, bottom: 152 },
  ])("$what", ({ width, height, boxes, base, bottom }) => {
    expect(toasterBottom({ width, height }, boxes, base)).toBe(bottom);
  });
});

describe("a window's toaster and the capture notice", () => {
  afterEach(() => {
    act(() => toast.dismiss());
    vi.unstubAllGlobals();
  });

  function windowOf(width: number, height: number) {
    Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
    Object.defineProperty(window, "innerHeight", { configurable: true, value: height });
  }

  it("stacks the toasts above the notice while it shows, at the widths where they would meet", async () => {
    windowOf(940, 780);
    // How far the view around the notice has moved it up.
    let raised = 0;
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const at = noticeBox(window.innerWidth, window.innerHeight);
      const box = this.dataset.testid === "capture-notice" ? { ...at, top: at.top - raised, bottom: at.bottom - raised } : { left: 0, right: 0, top: 0, bottom: 0 };
      return { ...box, x: box.left, y: box.top, width: box.right - box.left, height: box.bottom - box.top, toJSON: () => box } as DOMRect;
    });
    // The browser's size watcher, played by the test: what is watched, and
    // a change of size reported to every watcher.
    const watched = new Set<Element>();
    const watchers: Array<() => void> = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(private readonly report: () => void) {
          watchers.push(() => this.report());
        }
        observe(e: Element) {
          watched.add(e);
        }
        disconnect() {}
      },
    );
    const notice = { text: "No system audio detected. Is something playing?", tone: "info" as const, dismissible: true };
    const page = (shown: boolean) => (
      <>
        {shown && <NoticeCard notice={notice} onDismiss={() => {}} onSettings={() => {}} />}
        <WindowToaster placement="default" />
      </>
    );
    const view = render(page(true));
    act(() => void toast.warning("Video capture is not confirmed"));
    const offset = () => document.querySelector<HTMLElement>("[data-sonner-toaster]")?.style.getPropertyValue("--offset-bottom");
    await vi.waitFor(() => expect(offset()).toBe("144px"));

    // The view around the notice shrinks and moves it up, at the same
    // window size: the box it sits in is watched, and the toasts move too.
    expect(watched.has(document.querySelector("[data-testid=capture-notice]")!.parentElement!)).toBe(true);
    raised = 42;
    act(() => watchers.forEach((report) => report()));
    expect(offset()).toBe("186px");
    // Or the view it floats in scrolls, and it with it.
    raised = 80;
    act(() => void document.querySelector("[data-testid=capture-notice]")!.parentElement!.dispatchEvent(new Event("scroll")));
    expect(offset()).toBe("224px");
    raised = 0;
    act(() => watchers.forEach((report) => report()));

    // Wide enough for both side by side: the toasts keep their corner.
    windowOf(1600, 900);
    act(() => void window.dispatchEvent(new Event("resize")));
    expect(offset()).toBe("24px");

    // Back to the default width, then the notice goes: the corner again.
    windowOf(940, 780);
    act(() => void window.dispatchEvent(new Event("resize")));
    expect(offset()).toBe("144px");
    view.rerender(page(false));
    expect(offset()).toBe("24px");
  });
});
