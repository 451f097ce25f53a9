import type { ReactNode } from 'react';

export interface Particle {
  left: string;
  duration: string;
  delay: string;
}

// Particle i stands at (i × 97 mod 100) % and rises for 7 + (i mod 6) × 1.6 s
// after (i mod 9) × 0.9 s.
export function particle(i: number): Particle {
  const round = (v: number) => Number(v.toFixed(3));
  return {
    left: `${(i * 97) % 100}%`,
    duration: `${round(7 + (i % 6) * 1.6)}s`,
    delay: `${round((i % 9) * 0.9)}s`,
  };
}

interface StageProps {
  engine?: 'vast' | 'mining';
  scan?: boolean;
  particles?: number;
  className?: string;
  children?: ReactNode;
}

export function Stage({ engine = 'mining', scan = false, particles = 14, className = '', children }: StageProps) {
  const classes = `vyk-stage vyk-stage--engine vyk-theme-${engine}${className ? ` ${className}` : ''}`;
  return (
    <section className={classes}>
      <div className="vyk-stage__layer vyk-aurora" aria-hidden="true" />
      <div className="vyk-stage__layer vyk-mesh" aria-hidden="true" />
      {scan ? <div className="vyk-stage__layer vyk-scan" aria-hidden="true" /> : null}
      <div className="vyk-stage__layer vyk-shapes" aria-hidden="true">
        <span className="vyk-shapes__shape vyk-shapes__shape--1" />
        <span className="vyk-shapes__shape vyk-shapes__shape--ring vyk-shapes__shape--2" />
        <span className="vyk-shapes__shape vyk-shapes__shape--ring vyk-shapes__shape--3" />
      </div>
      <div className="vyk-stage__layer vyk-particles" aria-hidden="true">
        {Array.from({ length: particles }, (_, i) => {
          const p = particle(i);
          return (
            <span
              key={i}
              className="vyk-particles__dot"
              style={{ left: p.left, animationDuration: p.duration, animationDelay: p.delay }}
            />
          );
        })}
      </div>
      <div className="vyk-edge" aria-hidden="true" />
      <span className="vyk-tick vyk-tick--tl" aria-hidden="true" />
      <span className="vyk-tick vyk-tick--tr" aria-hidden="true" />
      <span className="vyk-tick vyk-tick--bl" aria-hidden="true" />
      <span className="vyk-tick vyk-tick--br" aria-hidden="true" />
      <div className="vyk-stage__content">{children}</div>
    </section>
  );
}
