import { useEffect, useRef, useState } from 'react';
import { getCareCheckoutUrl, openUrl } from '../lib/commands';
import { SITE_URL } from '../lib/env';
import { grouped } from '../lib/format';
import type { CareServiceState } from '../lib/types';
import { Stage } from './Stage';

export const BUSY_HOLD_MS = 1200;
export const CHECKOUT_BUSY = 'care-checkout';

interface CareCounterCardProps {
  service: CareServiceState | null;
  counterHours: number;
  hoursToNext: number;
  threshold: number;
  due: boolean;
}

export function CareCounterCard({ service, counterHours, hoursToNext, threshold, due }: CareCounterCardProps) {
  const [busy, setBusy] = useState<string | null>(null);
  const timers = useRef<number[]>([]);
  useEffect(() => () => timers.current.forEach((t) => window.clearTimeout(t)), []);

  const releaseLater = () => {
    timers.current.push(window.setTimeout(() => setBusy(null), BUSY_HOLD_MS));
  };

  const book = () => {
    if (!service) return;
    const url = service.bookingUrl;
    setBusy(url);
    // A failed opening is not caught here: it reaches the page's report of
    // unhandled rejections.
    void openUrl(url).finally(releaseLater);
  };

  const subscribe = () => {
    setBusy(CHECKOUT_BUSY);
    getCareCheckoutUrl()
      .then((url) => openUrl(url))
      .catch((err: unknown) => {
        console.warn('care checkout failed, falling back to /care:', err);
        return openUrl(service ? service.subscribeUrl : `${SITE_URL}/care`);
      })
      .finally(releaseLater);
  };

  const head = service
    ? service.servicesCompleted === 0
      ? 'Never serviced'
      : `${service.servicesCompleted} service${service.servicesCompleted === 1 ? '' : 's'} on file`
    : null;
  const percent = service ? Math.min(100, Math.max(0, service.percent)) : 0;

  return (
    <Stage
      engine={due ? 'mining' : 'vast'}
      scan={due}
      particles={6}
      className={due ? 'vyk-dash-hero vyk-dash-hero--due' : 'vyk-dash-hero'}
    >
      <div className="vyk-dash-hero__head">
        <span className="vyk-eyebrow">VYK CARE</span>
        {head ? <span className="vyk-dash-hero__lifetime">{head}</span> : null}
      </div>
      <div className="vyk-dash-hero__main">
        <div className="vyk-dash-hero__left">
          <div className="vyk-dash-hero__sub vyk-eyebrow">
            {service && service.lastServiceAt > 0 ? 'HOURS SINCE LAST SERVICE' : 'HOURS POWERED ON'}
          </div>
          <div className="vyk-dash-hero__value">
            {service ? grouped(counterHours) : '—'}
            <span className="vyk-dash-hero__value-unit">h</span>
          </div>
          <div className={due ? 'vyk-dash-hero__status vyk-dash-hero__status--due' : 'vyk-dash-hero__status vyk-dash-hero__status--progress'}>
            {due ? 'SERVICE DUE' : service ? `${grouped(hoursToNext)} h to next service` : null}
          </div>
          <div className="vyk-dash-hero__progress">
            <div className="vyk-dash-hero__progress-track">
              <div
                className={due ? 'vyk-dash-hero__progress-fill vyk-dash-hero__progress-fill--due' : 'vyk-dash-hero__progress-fill'}
                style={{ width: `${percent}%` }}
              />
            </div>
            <div className="vyk-dash-hero__progress-labels">
              <span>0 h</span>
              <span>{service ? grouped(threshold) : grouped(5000)} h</span>
            </div>
          </div>
        </div>
        <div className="vyk-dash-hero__right">
          {due ? (
            <button
              type="button"
              className="vyk-dash-hero__cta vyk-dash-hero__cta--primary"
              disabled={!service || busy === service.bookingUrl}
              onClick={book}
            >
              BOOK YOUR SERVICE <span className="vyk-dash-hero__arrow">→</span>
            </button>
          ) : (
            <button
              type="button"
              className="vyk-dash-hero__cta"
              disabled={!service || busy === CHECKOUT_BUSY}
              onClick={subscribe}
            >
              SUBSCRIBE — €{service ? service.subscriptionPriceEur.toFixed(2) : '—'}
              <span className="vyk-dash-hero__cta-suffix">/month</span>
              <span className="vyk-dash-hero__arrow">→</span>
            </button>
          )}
        </div>
      </div>
    </Stage>
  );
}
