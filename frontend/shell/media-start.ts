// Starting a media element that the page read for its metadata only.
//
// Such an element has a player that has stood prerolled since the page
// opened, and WebKit's GStreamer player then starts its sound late by as
// long as it stood: seconds after a short look at the page, minutes after a
// long one. Loaded afresh it sounds at once (as a player given its file and
// played at once always has). Once it has played, a Play after a Pause
// resumes without that delay and keeps what it has buffered.
//
// A fresh load starts at 0:00. Where the player stood further on, the seek
// back there waits for the new load's metadata and play() waits for the
// seek to end. A seek asked for before the metadata is kept by the engine
// and made once the metadata comes; with play() asked for too, WebKit's
// GStreamer player then sets its pipeline playing while that seek is still
// under way, and at times it never sounded: the page showed it playing,
// its clock held where it was put. A seek on a paused, loaded player, then
// play(), is the order the engine always finishes.

// The starts under way, so that a second press while one waits for its
// seek joins it instead of loading the file again.
const starting = new WeakMap<HTMLMediaElement, Promise<void>>();

/** Plays `media` where it stands, loading it afresh first when it was read and never played. */
export function startPlayback(media: HTMLMediaElement): Promise<void> {
  const underWay = starting.get(media);
  if (underWay) return underWay;
  if (media.played.length > 0 || media.readyState < 1 /* HAVE_METADATA */) return media.play();
  const at = media.currentTime;
  media.load();
  if (!(at > 0)) return media.play();
  const started = playOnceBackAt(media, at).finally(() => starting.delete(media));
  starting.set(media, started);
  return started;
}

// After `media.load()`: seeks to `at` once the metadata came, and plays once
// the seek ended. Settles as play() does; rejects when the load fails (the
// element's own error event tells the page why) or another load replaces
// this one (the page released the player or gave it another file).
function playOnceBackAt(media: HTMLMediaElement, at: number): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    let emptied = 0;
    let seeking = false;
    const events: Record<string, () => void> = {
      loadedmetadata: () => {
        seeking = true;
        media.currentTime = at;
      },
      seeked: () => {
        if (!seeking) return;
        stop();
        media.play().then(resolve, reject);
      },
      error: () => {
        stop();
        reject(new DOMException(media.error?.message || "The file could not be loaded.", "NotSupportedError"));
      },
      // The load above empties the element once; a second time is another load.
      emptied: () => {
        if (++emptied < 2) return;
        stop();
        reject(new DOMException("The player was given another load before it played.", "AbortError"));
      },
    };
    const stop = () => {
      for (const [name, listener] of Object.entries(events)) media.removeEventListener(name, listener);
    };
    for (const [name, listener] of Object.entries(events)) media.addEventListener(name, listener);
  });
}
