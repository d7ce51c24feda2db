// Compiled with tsc --noEmit by types.test.js: the declarations take a show written against them.
import * as cx from '..';
import { api, connect, CxError, ObjectHandle, Vector } from '..';

async function show(): Promise<number> {
  const dome: cx.Dome = await connect({ port: 6005, name: 'show', reconnect: { initialDelay: 100 } });
  const units: cx.Units = dome.units({ angles: 'radians' });
  const sun: ObjectHandle = dome.object(12);
  sun.positionSpherical(0.5, 0.3, 10, { duration1: 2 });
  const where: Vector = await sun.getPosition();
  const moon = await dome.object('Moon');
  moon.add(sun);
  dome.scene.setFont('DejaVu Sans', { bold: 1 });
  dome.sky.date(new Date(), { duration1: 1 });
  const version: cx.Version = await dome.system.getVersion();
  const info: Buffer = await dome.show.getInfo();
  dome.on('message', (text: string) => text.length);
  dome.on('reconnectFailed', (failure: CxError) => failure.code);
  const x = [0];
  const code: number = api.CxObjectGetPosition(12, x, null, null);
  api.CxObjectPosition.async(12, 1, 2, 3, 0, 0, 0, 0, (failure, result: number) => result);
  const text: string | null = api.CxGetErrorString(api.CX_ERR_CANNOT_PROCESS);
  await dome.close();
  return where.x + version.edition + info.length + code + units.angles.length + (text ?? '').length;
}

// What the declarations refuse.
function refused(dome: cx.Dome): void {
  // @ts-expect-error a coordinate is a number
  dome.object(7).position('1', 2, 3);
  // @ts-expect-error durations go in the options
  dome.object(7).position(1, 2, 3, 0, 1.5);
  // @ts-expect-error queries are promises
  const direct: Vector = dome.object(7).getPosition();
  // @ts-expect-error no such event payload
  dome.on('message', (code: number) => code);
  void direct;
}

void show;
void refused;
