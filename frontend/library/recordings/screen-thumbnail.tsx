// A screen recording's still frame for the recordings list. The frame is
// made only when the row comes near the visible area (a library can hold
// thousands of screen recordings), once per recording for the life of the
// window, and the video element is released right after.

import { Monitor } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { invoke } from "../../shell/bridge";
import { assetUrl } from "../../shell/asset-url";

const WIDTH = 96;
const HEIGHT = 80;
const NEAR_PX = 200;

const cache = new Map<string, string>();

/** The cached frames, by recording id (tests clear it). */
export const thumbnailCache = cache;

function seekTime(duration: number): number {
  return Number.isFinite(duration) && duration > 0 ? Math.min(1, duration / 2) : 0;
}

/** Loads the video muted with metadata only, draws one frame into a 96 x 80 JPEG and lets the video go. */
export function captureFrame(url: string, document_: Document = document): Promise<string> {
  return new Promise((resolve, reject) => {
    const video = document_.createElement("video");
    let settled = false;
    const done = (fn: () => void) => {
      if (settled) return;
      settled = true;
      video.removeAttribute("src");
      try {
        video.load();
      } catch {
        // Nothing to release.
      }
      fn();
    };
    video.muted = true;
    video.preload = "metadata";
    video.crossOrigin = "anonymous";
    video.addEventListener("loadedmetadata", () => {
      video.currentTime = seekTime(video.duration);
    });
    video.addEventListener("seeked", () => {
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
    });
    video.addEventListener("error", () => done(() => reject(new Error("the video could not be loaded"))));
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
    setSrc(null);
    const element = box.current;
    if (!element) return;
    let live = true;
    const make = () => {
      invoke("get_recording_video_path", { recordingId })
        .then((path) => {
          if (typeof path !== "string" || !path) throw new Error("the recording has no video");
          return capture(assetUrl(path));
        })
        .then((data) => {
          cache.set(recordingId, data);
          if (live) setSrc(data);
        })
        .catch(() => {
          // The placeholder stays.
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
