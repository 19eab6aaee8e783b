// A screen recording's still frame for the recordings list. The core makes
// it from the video file (a small JPEG) only when the row comes near the
// visible area (a library can hold thousands of screen recordings), once
// per recording for the life of the window, one recording at a time. The
// pages never load the video for it: a video element would bring the whole
// media stack (its decoders and their libraries, tens of megabytes) into
// the pages' process, which keeps it for the process's life. A recording
// whose frame could not be made is not tried again in this window: the list
// is visited often, and each try would read the file once more.

import { Monitor } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { invoke } from "../../shell/bridge";
import { reportError } from "../../shell/report-error";

const NEAR_PX = 200;

const cache = new Map<string, string>();
const failures = new Map<string, string>();

/** The cached frames, by recording id (tests clear it). */
export const thumbnailCache = cache;
/** Why a recording's frame could not be made, by recording id, for the window's life (tests clear it). */
export const thumbnailFailures = failures;

// The frames are made one after another, so that a list scrolled past many
// screen recordings asks the core for one at a time.
let turn: Promise<unknown> = Promise.resolve();
function oneAtATime<T>(work: () => Promise<T>): Promise<T> {
  const run = turn.then(work, work);
  turn = run.catch(() => {});
  return run;
}

export interface ScreenThumbnailProps {
  recordingId: string;
}

export function ScreenThumbnail({ recordingId }: ScreenThumbnailProps) {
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
        const data = await invoke("get_recording_video_still", { recordingId });
        if (typeof data !== "string" || !data) throw new Error("the recording has no video");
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
  }, [recordingId]);

  return (
    <span ref={box} data-testid="screen-thumbnail" className="inline-flex h-[30px] w-9 shrink-0 items-center justify-center overflow-hidden rounded-[4px] bg-[var(--ql-surface-hover)]">
      {src ? <img src={src} alt="" className="size-full object-cover" /> : <Monitor aria-hidden className="size-3.5 text-[var(--ql-fg-tertiary)]" />}
    </span>
  );
}
