// Starting a media element that the page read for its metadata only.
//
// Such an element has a player that has stood prerolled since the page
// opened, and WebKit's GStreamer player then starts its sound late by as
// long as it stood: seconds after a short look at the page, minutes after a
// long one. Loaded afresh and played in the same step, it sounds at once
// (as a player given its file and played at once always has). Once it has
// played, a Play after a Pause resumes without that delay and keeps what
// it has buffered.

/** Plays `media` where it stands, loading it afresh first when it was read and never played. */
export function startPlayback(media: HTMLMediaElement): Promise<void> {
  if (media.played.length === 0 && media.readyState >= 1 /* HAVE_METADATA */) {
    const at = media.currentTime;
    media.load();
    if (at > 0) media.currentTime = at;
  }
  return media.play();
}
