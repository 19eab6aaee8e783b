/**
 * Calls `beat` once a second, each time just after the clock's second
 * turns, until the returned function is called.
 *
 * The pages' running times (the bar's, the recording page's) change a text
 * each second, and the web engine keeps drawing at the display's rate for
 * about half a second after each such change. Counted from when each page
 * happened to start, two such texts kept it drawing all the time; on the
 * same beat they share that half second.
 */
export function everySecondOnTheBeat(beat: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const next = () => {
    timer = setTimeout(
      () => {
        beat();
        next();
      },
      (AFTER_THE_TURN_MS - (Date.now() % SECOND_MS) + SECOND_MS) % SECOND_MS || SECOND_MS,
    );
  };
  next();
  return () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
}

const SECOND_MS = 1000;
// A timer may fire a little early: this far past the turn, the second read
// is always the new one.
const AFTER_THE_TURN_MS = 5;
