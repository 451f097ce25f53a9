import { SYSTEM_NAME } from '../lib/env';
import { fillHealth, loadHealth } from '../lib/health';
import { formatDuration, grouped } from '../lib/format';
import { shortCpuName, shortGpuName } from '../lib/names';
import { THROTTLE_C } from '../lib/records.gen';
import type { CareServiceState, DiskInfo, SystemSnapshot, ThermalStatus } from '../lib/types';
import { Meter } from './Meter';

export interface Readings {
  gpuUse: number;
  cpuUse: number;
  ramFill: number;
  diskFill: number;
  vramFill: number;
}

const num = (v: number | null | undefined) => (typeof v === 'number' && Number.isFinite(v) ? v : -1);

export function readingsOf(s: SystemSnapshot | null): Readings {
  if (!s) return { gpuUse: -1, cpuUse: -1, ramFill: -1, diskFill: -1, vramFill: -1 };
  return {
    gpuUse: num(s.gpuUsage?.currentPct),
    cpuUse: num(s.cpuUsage?.currentPct),
    ramFill: num(s.ramUsedPct),
    diskFill: s.diskTotalGb > 0 ? ((s.diskTotalGb - s.diskFreeGb) / s.diskTotalGb) * 100 : -1,
    vramFill: s.vramTotalMb > 0 ? (s.vramUsedMb / s.vramTotalMb) * 100 : -1,
  };
}

export function UtilCard({ snapshot }: { snapshot: SystemSnapshot | null }) {
  const r = readingsOf(snapshot);
  const s = snapshot;
  return (
    <section className="vyk-dash-util">
      <div className="vyk-dash-util__title vyk-eyebrow">UTILIZATION · LIVE</div>
      <div className="vyk-dash-util__bars">
        <Meter label="GPU" pct={r.gpuUse} health={loadHealth(r.gpuUse)} detail={s ? shortGpuName(s.gpu?.model ?? '') : null} />
        <Meter
          label="CPU"
          pct={r.cpuUse}
          health={loadHealth(r.cpuUse)}
          detail={s ? shortCpuName(s.cpuModel ?? '') : null}
          readout={s && s.uptimeSeconds > 0 ? `up ${formatDuration(s.uptimeSeconds)}` : null}
        />
        <Meter
          label="RAM"
          pct={r.ramFill}
          health={fillHealth(r.ramFill)}
          detail={s && s.ramTotalGb > 0 ? `${s.ramTotalGb.toFixed(0)} GB installed` : null}
          readout={
            s && s.ramTotalGb > 0 && r.ramFill >= 0 ? `${(((100 - r.ramFill) / 100) * s.ramTotalGb).toFixed(1)} GB free` : null
          }
        />
        <Meter
          label="VRAM"
          pct={r.vramFill}
          health={fillHealth(r.vramFill)}
          detail={s && s.vramTotalMb > 0 ? `${(s.vramTotalMb / 1024).toFixed(0)} GB total` : 'no reading'}
          readout={
            s && s.vramUsedMb > 0 && s.vramTotalMb > 0
              ? `${(s.vramUsedMb / 1024).toFixed(1)} / ${(s.vramTotalMb / 1024).toFixed(0)} GB`
              : null
          }
        />
        <Meter
          label="DISK"
          pct={r.diskFill}
          health={fillHealth(r.diskFill)}
          detail={s ? `${s.diskTotalGb.toFixed(0)} GB total` : null}
          readout={s ? `${s.diskFreeGb.toFixed(0)} GB free` : null}
        />
      </div>
    </section>
  );
}

function ClockTile({ label, mhz, note }: { label: string; mhz: number; note: string }) {
  return (
    <div className="vyk-clock">
      <div className="vyk-clock__label">{label}</div>
      <div className="vyk-clock__value vyk-mono">
        {mhz > 0 ? (mhz / 1000).toFixed(2) : '—'}
        {mhz > 0 ? <span className="vyk-clock__unit">GHz</span> : null}
      </div>
      <div className="vyk-clock__note">{note !== '' ? note : mhz > 0 ? `${grouped(mhz)} MHz` : 'no reading'}</div>
    </div>
  );
}

export function ClocksCard({ snapshot }: { snapshot: SystemSnapshot | null }) {
  const s = snapshot;
  return (
    <section className="vyk-dash-clocks">
      <div className="vyk-dash-clocks__head">
        <span className="vyk-eyebrow">CLOCKS · LIVE</span>
        <span className="vyk-dash-clocks__meta">MHz across CPU + GPU + memory</span>
      </div>
      <div className="vyk-dash-clocks__grid">
        <ClockTile label="CPU CORE" mhz={s ? s.cpuFreqMhz : 0} note={s ? shortCpuName(s.cpuModel ?? '') : ''} />
        <ClockTile label="GPU CORE" mhz={s ? s.gpuClockMhz : 0} note={s ? shortGpuName(s.gpu?.model ?? '') : ''} />
        <ClockTile
          label="GPU MEMORY"
          mhz={s ? s.memClockMhz : 0}
          note={s && s.vramTotalMb > 0 ? `${(s.vramTotalMb / 1024).toFixed(0)} GB VRAM` : ''}
        />
      </div>
    </section>
  );
}

export function ThermalCard({ thermal }: { thermal: ThermalStatus | null }) {
  const throttling = thermal?.throttling === true;
  const available = thermal?.available === true;
  const state = throttling
    ? 'RUNNING HOT — YOUR CARD IS THROTTLING'
    : available
      ? 'WATCHING · WITHIN NORMAL RANGE'
      : 'NOT REPORTED BY THIS GPU';
  const hottest = thermal && typeof thermal.hottestC === 'number' ? `${Math.round(thermal.hottestC)}°` : '—';
  return (
    <section className={throttling ? 'vyk-dash-thermal vyk-dash-thermal--limited' : 'vyk-dash-thermal'}>
      <div className="vyk-dash-thermal__main">
        <div className="vyk-eyebrow">GPU TEMPERATURE</div>
        <div className="vyk-dash-thermal__state">{state}</div>
        {available ? (
          <p className="vyk-dash-thermal__body">
            Modern cards start pulling their clocks back at around <b>{(thermal?.throttleC ?? THROTTLE_C).toFixed(0)}°C</b>. A card
            that sits there under load is losing performance to heat: dust in the fins, a tired fan or old thermal paste.
            Those are exactly what a VYK Care service puts right — and if the reading climbs past it, ask the assistant what
            to check.
          </p>
        ) : (
          <p className="vyk-dash-thermal__body">
            Your GPU doesn't report its temperature to {SYSTEM_NAME}, so there's nothing to read here. Utilisation and clocks on
            the cards above still tell you how hard it's working.
          </p>
        )}
      </div>
      <div className="vyk-dash-thermal__readout">
        <div className="vyk-dash-thermal__temp vyk-mono">{hottest}</div>
        <div className="vyk-dash-thermal__temp-label">HOTTEST GPU</div>
      </div>
    </section>
  );
}

export function IdentityCard({ snapshot, service }: { snapshot: SystemSnapshot | null; service: CareServiceState | null }) {
  return (
    <section className="vyk-dash-identity">
      <div>
        <div className="vyk-eyebrow">HOSTNAME</div>
        <div className="vyk-dash-identity__value">{snapshot ? snapshot.hostname : '—'}</div>
      </div>
      <div>
        <div className="vyk-eyebrow">SYSTEM UPTIME</div>
        <div className="vyk-dash-identity__value vyk-mono">{snapshot ? formatDuration(snapshot.uptimeSeconds) : '—'}</div>
      </div>
      <div>
        <div className="vyk-eyebrow">VYK ZELT LIFETIME</div>
        <div className="vyk-dash-identity__value vyk-mono">
          {service ? `${grouped(service.hoursSinceLastService)} h` : '—'}
        </div>
      </div>
    </section>
  );
}

export function InclusionsCard({ service }: { service: CareServiceState }) {
  return (
    <section className="vyk-dash-inclusions">
      <div className="vyk-eyebrow">WHAT EVERY VYK CARE SERVICE INCLUDES</div>
      <ul className="vyk-dash-inclusions__list">
        {(service.serviceInclusions ?? []).map((item, i) => (
          <li key={i} className="vyk-dash-inclusions__item">
            <span className="vyk-dash-inclusions__check">✓</span>
            {item}
          </li>
        ))}
      </ul>
    </section>
  );
}

export function diskLabel(disk: DiskInfo): string {
  const mount = disk.mount.endsWith('\\') ? disk.mount.slice(0, -1) : disk.mount;
  return disk.name ? `${mount} · ${disk.name}` : mount;
}

export function StorageCard({ disks }: { disks: DiskInfo[] }) {
  const total = disks.reduce((sum, d) => sum + d.totalGb, 0);
  return (
    <section className="vyk-dash-storage">
      <div className="vyk-dash-storage__head">
        <span className="vyk-eyebrow">STORAGE · ALL DISKS</span>
        <span className="vyk-dash-storage__meta">
          {disks.length} {disks.length === 1 ? 'volume' : 'volumes'} · {total.toFixed(0)} GB total
        </span>
      </div>
      <div className="vyk-dash-storage__list">
        {disks.map((disk, i) => {
          const used = Math.max(0, disk.totalGb - disk.freeGb);
          const pct = disk.totalGb > 0 ? (used / disk.totalGb) * 100 : 0;
          return (
            <Meter
              key={`${disk.mount}-${i}`}
              label={diskLabel(disk)}
              pct={pct}
              health={fillHealth(pct)}
              detail={`${disk.kind.toUpperCase()} · ${disk.fileSystem}${disk.removable ? ' · removable' : ''}`}
              readout={`${used.toFixed(0)} / ${disk.totalGb.toFixed(0)} GB · ${disk.freeGb.toFixed(0)} GB free`}
            />
          );
        })}
      </div>
    </section>
  );
}
