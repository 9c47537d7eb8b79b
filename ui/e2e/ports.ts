import { createServer } from 'node:net';

/**
 * A port nothing listens on, chosen by the system: a launch that publishes it passes the checks'
 * probe of the host on any machine, where a fixed one fails wherever some program holds it.
 */
export async function freePort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((done) => server.listen(0, '0.0.0.0', done));
  const address = server.address();
  if (address === null || typeof address === 'string') throw new Error('no port');
  await new Promise<void>((done) => server.close(() => done()));
  return address.port;
}
