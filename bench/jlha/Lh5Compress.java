// Compresses a file with jLHA's -lh5- encoder inside one JVM and prints the milliseconds of the
// fastest of RUNS timed runs (after one untimed run that warms the JIT) and the packed size, so
// the JVM's start-up stays out of the figure.
//
//   java -cp /usr/share/java/jlha.jar bench/jlha/Lh5Compress.java FILE RUNS

import java.io.ByteArrayOutputStream;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Path;

import jp.gr.java_conf.dangan.util.lha.CompressMethod;
import jp.gr.java_conf.dangan.util.lha.LhaProperty;

public class Lh5Compress {
    static int compress(byte[] input) throws Exception {
        ByteArrayOutputStream packed = new ByteArrayOutputStream(input.length);
        OutputStream encoder = CompressMethod.connectEncoder(packed, CompressMethod.LH5, LhaProperty.getProperties());
        encoder.write(input);
        encoder.close();
        return packed.size();
    }

    public static void main(String[] args) throws Exception {
        byte[] input = Files.readAllBytes(Path.of(args[0]));
        int runs = Integer.parseInt(args[1]);
        int packedSize = compress(input);
        long best = Long.MAX_VALUE;
        for (int i = 0; i < runs; ++i) {
            long start = System.nanoTime();
            packedSize = compress(input);
            best = Math.min(best, System.nanoTime() - start);
        }
        System.out.printf("%.3f %d%n", best / 1e6, packedSize);
    }
}
