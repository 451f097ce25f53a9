import { meterSpark } from '../charts/geometry';
import { healthClass } from '../lib/health';
import type { Health } from '../lib/health';
import { useReadingHistory } from './useReadingHistory';

interface MeterProps {
  label: string;
  pct: number | null | undefined;
  health: Health;
  detail?: string | null;
  readout?: string | null;
}

const always = () => true;

export function Meter({ label, pct, health, detail, readout }: MeterProps) {
  const known = typeof pct === 'number' && pct >= 0;
  const shown = known ? Math.min(100, Math.max(0, pct)) : 0;
  const history = useReadingHistory(known ? shown : null, always, 48);
  const spark = meterSpark(history);
  const state: Health = known ? health : 'neutral';
  const classes = known ? `vyk-meter ${healthClass(state)}` : `vyk-meter vyk-meter--unknown ${healthClass('neutral')}`;
  const last = history.length > 0 ? history[history.length - 1] : null;
  const hasFoot = (detail !== undefined && detail !== null) || (readout !== undefined && readout !== null);
  return (
    <div className={classes}>
      <div className="vyk-meter__head">
        <span className="vyk-meter__label">{label}</span>
        <span className="vyk-meter__value vyk-mono vyk-h-value">
          {known ? Math.round(shown) : '—'}
          <span className="vyk-meter__unit">%</span>
        </span>
      </div>
      <div className="vyk-meter__track vyk-h-border">
        <div className="vyk-meter__grid" />
        <div
          className="vyk-meter__fill vyk-h-fill"
          style={{ width: `${shown}%`, opacity: known ? (0.45 + (shown / 100) * 0.55) * 0.55 : 0 }}
        />
        {spark ? (
          <svg className="vyk-meter__spark" viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true">
            <polygon className="vyk-meter__spark-area" points={spark.area} />
            <polyline className="vyk-meter__spark-line" points={spark.line} fill="none" vectorEffect="non-scaling-stroke" />
          </svg>
        ) : null}
        {known && last !== null ? <span className="vyk-meter__lead-dot" style={{ top: `${100 - last}%` }} /> : null}
        <div className="vyk-meter__ticks" aria-hidden="true">
          <span />
          <span />
          <span />
        </div>
      </div>
      {hasFoot ? (
        <div className="vyk-meter__foot">
          <span className="vyk-meter__detail">{detail ?? ''}</span>
          <span className="vyk-meter__readout vyk-mono">{readout ?? ''}</span>
        </div>
      ) : null}
    </div>
  );
}
