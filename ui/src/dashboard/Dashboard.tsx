import { memo, useEffect, useState } from 'react';
import { AssistantChat } from '../chat/AssistantChat';
import { PerformanceCard } from '../charts/PerformanceCard';
import { careCounter, preinstallHours } from '../lib/care';
import { cardOrder } from '../lib/cardOrder';
import type { CardId } from '../lib/cardOrder';
import { getCareStatus, getDashboardLayout, getRigHealth, getServiceState, getThermalStatus } from '../lib/commands';
import { SAMPLE_SERVICE_STATE, SAMPLE_SNAPSHOT, SAMPLE_THERMAL } from '../lib/demo';
import { pageEnv } from '../lib/env';
import type { DashboardLayout, Json } from '../lib/types';
import { usePolling } from '../lib/usePolling';
import { useRepeatingCall } from '../lib/useRepeatingCall';
import { CareCounterCard } from './CareCounterCard';
import { ClocksCard, IdentityCard, InclusionsCard, StorageCard, ThermalCard, UtilCard } from './cards';
import { VitalsCard } from './LiveVitals';
import { NetworkStrip } from './NetworkStrip';

const EMPTY_LAYOUT: DashboardLayout = { order: [], hidden: [] };

// Cards fed by the slow or seldom-changing answers render again only when
// their own inputs change, not on every 5-s rig-health answer.
const HeroCard = memo(CareCounterCard);
const ThermalCardView = memo(ThermalCard);
const InclusionsCardView = memo(InclusionsCard);

export function Dashboard({ demo = pageEnv.demo }: { demo?: boolean }) {
  const health = usePolling(getRigHealth, 5000);
  const serviceState = usePolling(getServiceState, 60000, true);
  const thermalPoll = usePolling(getThermalStatus, 5000, true);
  const [careStatus, setCareStatus] = useState<Record<string, Json> | null>(null);
  const [layout, setLayout] = useState<DashboardLayout>(EMPTY_LAYOUT);

  useRepeatingCall(!demo, getCareStatus, (answer) => setCareStatus(answer ?? null), 60000);
  useEffect(() => {
    if (demo) return;
    let live = true;
    getDashboardLayout().then(
      (answer) => {
        if (!live || !answer || typeof answer !== 'object') return;
        setLayout({
          order: Array.isArray(answer.order) ? answer.order : [],
          hidden: Array.isArray(answer.hidden) ? answer.hidden : [],
        });
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [demo]);

  const snapshot = health.data ?? (demo ? SAMPLE_SNAPSHOT : null);
  const service = serviceState.data ?? (demo ? SAMPLE_SERVICE_STATE : null);
  const thermal = thermalPoll.data ?? (demo ? SAMPLE_THERMAL : null);
  const counter = careCounter(service, preinstallHours(careStatus));
  const disks = snapshot && Array.isArray(snapshot.disks) ? snapshot.disks : [];

  const shows = (id: CardId) => (id === 'inclusions' ? service !== null : id === 'storage' ? disks.length > 0 : true);

  const render = (id: CardId) => {
    switch (id) {
      case 'hero':
        return (
          <HeroCard
            service={service}
            counterHours={counter.counterHours}
            hoursToNext={counter.hoursToNext}
            threshold={counter.threshold}
            due={counter.due}
          />
        );
      case 'vitals':
        return <VitalsCard snapshot={snapshot} demo={demo} />;
      case 'util':
        return <UtilCard snapshot={snapshot} />;
      case 'clocks':
        return <ClocksCard snapshot={snapshot} />;
      case 'perf':
        return <PerformanceCard snapshot={snapshot} demo={demo} />;
      case 'thermal':
        return <ThermalCardView thermal={thermal} />;
      case 'identity':
        return <IdentityCard snapshot={snapshot} service={service} />;
      case 'inclusions':
        return service ? <InclusionsCardView service={service} /> : null;
      case 'storage':
        return <StorageCard disks={disks} />;
    }
  };

  return (
    <div className="vyk-dash-split">
      <div className="vyk-dashboard">
        <NetworkStrip snapshot={snapshot} />
        {cardOrder(layout, shows).map((id) => (
          <div key={id} data-card-id={id}>
            {render(id)}
          </div>
        ))}
      </div>
      <AssistantChat
        health={snapshot}
        thermal={thermal}
        serviceHours={counter.counterHours}
        serviceThreshold={service ? service.thresholdHours : null}
        demo={demo}
      />
    </div>
  );
}
