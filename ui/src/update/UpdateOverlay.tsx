// The page's view of the native self-update: it listens to the four update
// events for the life of the page and, while an update runs or has just
// failed, covers the window with the step, a progress bar and the figures.
// An ordinary failure hides itself after 8 s; one that needs a reinstall
// stays until DISMISS. Every later event and DISMISS cancel a pending hide,
// so an old failure's timer never hides a newer update.
import { useEffect, useReducer, useRef } from 'react';
import { listen, openUrl } from '../lib/commands';
import { pageEnv, SITE_HOST } from '../lib/env';
import { formatMegabytes, INITIAL_OVERLAY, needsReinstall, overlayReducer } from './overlayState';
import type { OverlayAction } from './overlayState';

const HIDE_FAILURE_AFTER_MS = 8000;
const DOWNLOAD_PAGE = `${SITE_HOST}/vyk-zelt`;
const EVENTS = ['update-found', 'update-progress', 'update-installing', 'update-failed'] as const;

export function UpdateOverlay({ demo = pageEnv.demo }: { demo?: boolean }) {
  const [state, dispatch] = useReducer(overlayReducer, INITIAL_OVERLAY);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (demo) return;
    let live = true;
    const unlisteners: Array<() => Promise<unknown>> = [];
    const clearHide = () => {
      if (hideTimer.current !== null) clearTimeout(hideTimer.current);
      hideTimer.current = null;
    };
    const handle = (name: (typeof EVENTS)[number], payload: unknown) => {
      clearHide();
      const action = (name === 'update-installing' ? { type: name } : { type: name, payload }) as OverlayAction;
      dispatch(action);
      if (name === 'update-failed') {
        const error = payload !== null && typeof payload === 'object' ? (payload as { error?: unknown }).error : null;
        if (!needsReinstall(typeof error === 'string' ? error : null)) {
          hideTimer.current = setTimeout(() => {
            hideTimer.current = null;
            dispatch({ type: 'hide' });
          }, HIDE_FAILURE_AFTER_MS);
        }
      }
    };
    for (const name of EVENTS) {
      listen<unknown>(name, (event) => handle(name, event.payload)).then(
        (unlisten) => {
          if (live) unlisteners.push(unlisten);
          else void unlisten().catch(() => {});
        },
        () => {},
      );
    }
    return () => {
      live = false;
      clearHide();
      for (const unlisten of unlisteners) void unlisten().catch(() => {});
    };
  }, [demo]);

  if (!state.shown) return null;

  const dismiss = () => {
    if (hideTimer.current !== null) clearTimeout(hideTimer.current);
    hideTimer.current = null;
    dispatch({ type: 'hide' });
  };
  const openDownloadPage = () => {
    openUrl(`https://${DOWNLOAD_PAGE}`).catch(() => {});
  };

  let body;
  if (state.phase === 'installing') {
    body = (
      <>
        <div className="vyk-update-overlay__status vyk-eyebrow">INSTALLING v{state.version}</div>
        <div className="vyk-update-overlay__progress">
          <div
            className="vyk-update-overlay__progress-fill vyk-update-overlay__progress-fill--pulse"
            style={{ width: '100%' }}
          />
        </div>
        <div className="vyk-update-overlay__sub">Restarting now…</div>
      </>
    );
  } else if (state.phase === 'failed' && needsReinstall(state.error)) {
    body = (
      <>
        <div className="vyk-update-overlay__status vyk-update-overlay__status--err vyk-eyebrow">REINSTALL REQUIRED</div>
        <div className="vyk-update-overlay__sub">
          Your version of VYK ZELT was signed with an older key and can't verify newer updates. Reinstall the latest
          build from {DOWNLOAD_PAGE} — your account, earnings and settings stay put.
        </div>
        <div className="vyk-update-overlay__actions">
          <button
            type="button"
            className="vyk-update-overlay__btn vyk-update-overlay__btn--primary"
            onClick={openDownloadPage}
          >
            OPEN DOWNLOAD PAGE
          </button>
          <button type="button" className="vyk-update-overlay__btn" onClick={dismiss}>
            DISMISS
          </button>
        </div>
        <div className="vyk-update-overlay__details vyk-mono">{DOWNLOAD_PAGE}</div>
      </>
    );
  } else if (state.phase === 'failed') {
    body = (
      <>
        <div className="vyk-update-overlay__status vyk-update-overlay__status--err vyk-eyebrow">UPDATE FAILED</div>
        <div className="vyk-update-overlay__error vyk-mono">{state.error ?? 'unknown error'}</div>
        <div className="vyk-update-overlay__sub">We'll retry on the next launch — nothing to do.</div>
      </>
    );
  } else if (state.phase === 'downloading') {
    body = (
      <>
        <div className="vyk-update-overlay__status vyk-eyebrow">UPDATING TO v{state.version}</div>
        <div className="vyk-update-overlay__progress">
          <div className="vyk-update-overlay__progress-fill" style={{ width: `${state.percent}%` }} />
        </div>
        <div className="vyk-update-overlay__details vyk-mono">
          {formatMegabytes(state.downloaded)} / {formatMegabytes(state.total)} MB · {state.percent}%
        </div>
        <div className="vyk-update-overlay__sub">
          Please wait — the app will restart automatically when the update finishes.
        </div>
      </>
    );
  } else {
    body = null;
  }

  return (
    <div className="vyk-update-overlay">
      <div className="vyk-update-overlay__panel">
        <div className="vyk-update-overlay__brand">
          <span className="vyk-update-overlay__vyk">VYK</span>
          <span className="vyk-update-overlay__zelt">ZELT</span>
        </div>
        {body}
      </div>
    </div>
  );
}
