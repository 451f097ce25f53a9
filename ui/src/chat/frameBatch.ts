// Coalesces many updates into one per drawn frame. A stream of small pieces
// (the assistant's answer) then costs one render per frame, however fast
// the pieces arrive. While the document is hidden animation frames stop, so
// a short timer stands in for them.
export interface FrameBatch {
  schedule(): void;
  flush(): void;
  cancel(): void;
}

const FALLBACK_MS = 100;

export function frameBatch(run: () => void): FrameBatch {
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const cancel = () => {
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = null;
    timer = null;
  };
  const flush = () => {
    const pending = frame !== null || timer !== null;
    cancel();
    if (pending) run();
  };
  return {
    schedule() {
      if (frame !== null || timer !== null) return;
      frame = requestAnimationFrame(flush);
      timer = setTimeout(flush, FALLBACK_MS);
    },
    flush,
    cancel,
  };
}
