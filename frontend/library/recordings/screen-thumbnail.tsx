// A screen recording's still frame for the recordings list. The frame is
// made only when the row comes near the visible area (a library can hold
// thousands of screen recordings), once per recording for the life of the
// window, one recording at a time, and every video element is released as
// soon as it gave its frame or failed: in the web view each one holds a
// whole media pipeline (tens of megabytes for a 1080p file) until its source
// is taken away and it is loaded empty. A recording whose frame could not
// be made is not tried again in this window: the list is visited often, and
// each try would load the file once more.

import { Monitor } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { invoke } from "../../shell/bridge";
import { assetUrl } from "../../shell/asset-url";
import { releaseMedia } from "../../shell/media-release";
import { reportError } from "../../shell/report-error";

const WIDTH = 96;
const HEIGHT = 80;
const NEAR_PX = 200;
/** How long a video may take to give its frame before it is let go. */
export const FRAME_TIMEOUT_MS = 20_000;
/** How long a seek may take before the frame at hand is drawn instead. */
export const SEEK_GRACE_MS = 3_000;

const cache = new Map<string, string>();
const failures = new Map<string, string>();

/** The cached frames, by recording id (tests clear it). */
export const thumbnailCache = cache;
/** Why a recording's frame could not be made, by recording id, for the window's life (tests clear it). */
export const thumbnailFailures = failures;

// The frames are made one after another, so that a list scrolled past many
// screen recordings never holds more than one video.
let turn: Promise<unknown> = Promise.resolve();
function oneAtATime<T>(work: () => Promise<T>): Promise<T> {
  const run = turn.then(work, work);
  turn = run.catch(() => {});
  return run;
}

function seekTime(duration: number): number {
  return Number.isFinite(duration) && duration > 0 ? Math.min(1, duration / 2) : 0;
}

/**
 * Loads the video muted, draws one frame into a 96 x 80 JPEG and releases
 * the video, also when it fails or gives no frame within `timeoutMs`.
 */
export function captureFrame(url: string, document_: Document = document, timeoutMs: number = FRAME_TIMEOUT_MS): Promise<string> {
  return new Promise((resolve, reject) => {
    const video = document_.createElement("video");
    let settled = false;
    let seekGrace: ReturnType<typeof setTimeout> | undefined;
    const done = (fn: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      clearTimeout(seekGrace);
      releaseMedia(video);
      fn();
    };
    const timer = setTimeout(() => done(() => reject(new Error("the video gave no frame in time"))), timeoutMs);
    video.muted = true;
    video.preload = "auto";
    // The media server is another origin than the pages: without CORS the
    // drawn frame would taint the canvas and could not be read back.
    video.crossOrigin = "anonymous";
    const draw = () => {
      try {
        const canvas = document_.createElement("canvas");
        canvas.width = WIDTH;
        canvas.height = HEIGHT;
        const context = canvas.getContext("2d");
        if (!context) throw new Error("no 2d canvas");
        // Cover the box: crop the longer side, keep the middle.
        const scale = Math.max(WIDTH / (video.videoWidth || WIDTH), HEIGHT / (video.videoHeight || HEIGHT));
        const w = (video.videoWidth || WIDTH) * scale;
        const h = (video.videoHeight || HEIGHT) * scale;
        context.drawImage(video, (WIDTH - w) / 2, (HEIGHT - h) / 2, w, h);
        const data = canvas.toDataURL("image/jpeg", 0.7);
        done(() => resolve(data));
      } catch (error) {
        done(() => reject(error instanceof Error ? error : new Error(String(error))));
      }
    };
    // A screen recording is written in fragments (so that a killed one still
    // plays): the web view may not know its length, or not finish a seek in
    // it. The frame is drawn a second in once the seek is done, or the
    // frame at hand when the length is unknown or the seek does not end.
    video.addEventListener("loadeddata", () => {
      const at = seekTime(video.duration);
      if (at <= 0) return draw();
      video.currentTime = at;
      seekGrace = setTimeout(draw, SEEK_GRACE_MS);
    });
    video.addEventListener("seeked", draw);
    video.addEventListener("error", () => done(() => reject(new Error(video.error?.message || "the video could not be loaded"))));
    video.src = url;
  });
}

export interface ScreenThumbnailProps {
  recordingId: string;
  /** Replaces the frame grab (tests). */
  capture?: (url: string) => Promise<string>;
}

export function ScreenThumbnail({ recordingId, capture = captureFrame }: ScreenThumbnailProps) {
  const [src, setSrc] = useState<string | null>(() => cache.get(recordingId) ?? null);
  const box = useRef<HTMLSpanElement>(null);

  useEffect(() => {
    const cached = cache.get(recordingId);
    if (cached) {
      setSrc(cached);
      return;
    }
    if (failures.has(recordingId)) return;
    setSrc(null);
    const element = box.current;
    if (!element) return;
    let live = true;
    const make = () => {
      oneAtATime(async () => {
        // Another row of the same recording may have made it meanwhile.
        const made = cache.get(recordingId);
        if (made || failures.has(recordingId)) return made ?? null;
        const path = await invoke("get_recording_video_path", { recordingId });
        if (typeof path !== "string" || !path) throw new Error("the recording has no video");
        const data = await capture(assetUrl(path));
        cache.set(recordingId, data);
        return data;
      })
        .then((data) => {
          if (data && live) setSrc(data);
        })
        .catch((error: unknown) => {
          // The placeholder stays, for the window's life.
          const why = error instanceof Error ? error.message : String(error);
          failures.set(recordingId, why);
          reportError("ScreenThumbnail", `No still frame for screen recording ${recordingId}: ${why}`);
        });
    };
    if (typeof IntersectionObserver === "undefined") {
      make();
      return () => {
        live = false;
      };
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) {
          observer.disconnect();
          make();
        }
      },
      { rootMargin: `${NEAR_PX}px` },
    );
    observer.observe(element);
    return () => {
      live = false;
      observer.disconnect();
    };
  }, [recordingId, capture]);

  return (
    <span ref={box} data-testid="screen-thumbnail" className="inline-flex h-[30px] w-9 shrink-0 items-center justify-center overflow-hidden rounded-[4px] bg-[var(--ql-surface-hover)]">
      {src ? <img src={src} alt="" className="size-full object-cover" /> : <Monitor aria-hidden className="size-3.5 text-[var(--ql-fg-tertiary)]" />}
    </span>
  );
}
