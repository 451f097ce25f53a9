import { useEffect, useRef, useState } from 'react';
import { getNewsFeed, openUrl } from '../lib/commands';
import { sampleNews } from '../lib/demo';
import { pageEnv, SITE_HOST } from '../lib/env';
import { errorText } from '../lib/errorText';
import { formatRelativeTime } from '../lib/format';
import type { NewsItem } from '../lib/types';

// Badge modifier from the service's `source`: only a plain slug becomes part
// of a class name.
export function badgeModifier(source: string): string | null {
  return /^[a-z0-9]+(-[a-z0-9]+)*$/.test(source) ? `vyk-news-item__badge--${source}` : null;
}

function openNewsLink(url: string, demo: boolean) {
  if (demo) {
    window.open(url, '_blank', 'noopener,noreferrer');
    return;
  }
  openUrl(url).catch(() => {});
}

function NewsEntry({ item, demo }: { item: NewsItem; demo: boolean }) {
  const modifier = badgeModifier(item.source);
  const moment = Date.parse(item.publishedAt);
  return (
    <li className="vyk-news-item">
      <div className="vyk-news-item__head">
        <span className={modifier ? `vyk-news-item__badge ${modifier}` : 'vyk-news-item__badge'}>
          <span className="vyk-news-item__icon" aria-hidden="true">
            {item.sourceIcon || '📢'}
          </span>
          {item.sourceLabel}
          {item.version ? <span className="vyk-news-item__version">v{item.version}</span> : null}
        </span>
        <time
          className="vyk-news-item__time vyk-mono"
          dateTime={item.publishedAt}
          title={Number.isNaN(moment) ? undefined : new Date(moment).toLocaleString()}
        >
          {formatRelativeTime(item.publishedAt)}
        </time>
      </div>
      <h3 className="vyk-news-item__title">{item.title}</h3>
      <p className="vyk-news-item__body">{item.body}</p>
      {item.externalUrl ? (
        <button type="button" className="vyk-news-item__link" onClick={() => openNewsLink(item.externalUrl!, demo)}>
          Read on {SITE_HOST} →
        </button>
      ) : null}
    </li>
  );
}

interface DialogProps {
  open: boolean;
  onClose: () => void;
  demo?: boolean;
}

// Stays mounted while closed so its items survive between openings.
export function NewsDialog({ open, onClose, demo = pageEnv.demo }: DialogProps) {
  const [items, setItems] = useState<NewsItem[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const opening = useRef(0);
  const closeRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!open) {
      opening.current += 1; // drops the answer of the request in flight
      setLoading(false);
      return;
    }
    const token = ++opening.current;
    closeRef.current?.focus();
    if (demo) {
      setItems(sampleNews());
      return;
    }
    setLoading(true);
    setError(null);
    getNewsFeed().then(
      (answer) => {
        if (opening.current !== token) return;
        setItems(Array.isArray(answer) ? answer : []);
        setLoading(false);
      },
      (err: unknown) => {
        if (opening.current !== token) return;
        setError(errorText(err));
        setLoading(false);
      },
    );
  }, [open, demo]);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, onClose]);

  if (!open) return null;
  return (
    <div
      className="vyk-news-backdrop"
      role="presentation"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="vyk-news-dialog" role="dialog" aria-modal="true" aria-label="News feed">
        <header className="vyk-news-dialog__head">
          <div>
            <div className="vyk-eyebrow">NEWS</div>
            <h2 className="vyk-news-dialog__title">Everything new in VYK Zelt</h2>
          </div>
          <button ref={closeRef} type="button" className="vyk-news-dialog__close" aria-label="Close news" onClick={onClose}>
            ✕
          </button>
        </header>
        <div className="vyk-news-dialog__scroll">
          {loading ? <div className="vyk-news-empty vyk-mono">Loading news…</div> : null}
          {error !== null ? <div className="vyk-news-error vyk-mono">Couldn't load news — {error}</div> : null}
          {items !== null && items.length === 0 && !loading ? (
            <div className="vyk-news-empty vyk-mono">Nothing to show yet. New releases and updates land here.</div>
          ) : null}
          {items !== null && items.length > 0 ? (
            <ul className="vyk-news-list" role="list">
              {items.map((item) => (
                <NewsEntry key={item.id} item={item} demo={demo} />
              ))}
            </ul>
          ) : null}
        </div>
      </div>
    </div>
  );
}

export function NewsButton() {
  const [open, setOpen] = useState(false);
  const close = useRef(() => setOpen(false)).current;
  return (
    <>
      <button
        type="button"
        className="vyk-header__news"
        title="Patch notes, agent updates, and blog posts"
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => setOpen(true)}
      >
        <span className="vyk-header__news-icon" aria-hidden="true">
          📰
        </span>
        <span className="vyk-header__news-text">
          <span className="vyk-header__news-label">NEWS</span>
          <span className="vyk-header__news-sub">what's new</span>
        </span>
      </button>
      <NewsDialog open={open} onClose={close} />
    </>
  );
}
