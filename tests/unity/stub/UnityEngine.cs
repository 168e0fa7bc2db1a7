// Our own stand-in for the part of the UnityEngine API the Takeforge scripts use, so they
// compile and their pure parts run under mono. Vector and rotation maths are real (written from
// the maths); everything that needs the engine throws.
using System;
using System.Collections.Generic;

namespace UnityEngine
{
    public class Object
    {
        public string name { get; set; }

        public static T Instantiate<T>(T original) where T : Object { throw new NotImplementedException(); }
    }

    public class GameObject : Object
    {
        public GameObject(string name) { throw new NotImplementedException(); }
        public Transform transform { get { throw new NotImplementedException(); } }
        public T GetComponent<T>() { throw new NotImplementedException(); }
        public T[] GetComponentsInChildren<T>(bool includeInactive) { throw new NotImplementedException(); }
    }

    public class Component : Object
    {
        public Transform transform { get { throw new NotImplementedException(); } }
        public GameObject gameObject { get { throw new NotImplementedException(); } }
        public T GetComponent<T>() { throw new NotImplementedException(); }
        public T[] GetComponentsInChildren<T>(bool includeInactive) { throw new NotImplementedException(); }
    }

    public class Transform : Component
    {
        public Transform parent { get { throw new NotImplementedException(); } }
        public Vector3 position { get { throw new NotImplementedException(); } set { throw new NotImplementedException(); } }
        public Quaternion rotation { get { throw new NotImplementedException(); } set { throw new NotImplementedException(); } }
        public Vector3 localPosition { get { throw new NotImplementedException(); } set { throw new NotImplementedException(); } }
        public Quaternion localRotation { get { throw new NotImplementedException(); } set { throw new NotImplementedException(); } }
        public Vector3 localScale { get { throw new NotImplementedException(); } set { throw new NotImplementedException(); } }
        public Matrix4x4 localToWorldMatrix { get { throw new NotImplementedException(); } }
        public Matrix4x4 worldToLocalMatrix { get { throw new NotImplementedException(); } }
        public Transform Find(string n) { throw new NotImplementedException(); }
        public void SetParent(Transform p, bool worldPositionStays) { throw new NotImplementedException(); }
        public Vector3 InverseTransformPoint(Vector3 point) { throw new NotImplementedException(); }
        public Vector3 TransformPoint(Vector3 point) { throw new NotImplementedException(); }
    }

    public class Behaviour : Component
    {
        public bool enabled { get; set; }
    }

    public class Animator : Behaviour
    {
        public Avatar avatar { get { throw new NotImplementedException(); } }
    }

    public class Renderer : Component
    {
    }

    public class SkinnedMeshRenderer : Renderer
    {
        public Mesh sharedMesh { get { throw new NotImplementedException(); } }
        public Transform[] bones { get { throw new NotImplementedException(); } }
    }

    public sealed class Mesh : Object
    {
        public Matrix4x4[] bindposes { get { throw new NotImplementedException(); } }
    }

    public class ScriptableObject : Object
    {
        public static T CreateInstance<T>() where T : ScriptableObject { throw new NotImplementedException(); }
    }

    public class TextAsset : Object
    {
        public TextAsset(string text) { throw new NotImplementedException(); }
        public string text { get { throw new NotImplementedException(); } }
    }

    public class Avatar : Object
    {
        public bool isHuman { get { throw new NotImplementedException(); } }
        public HumanDescription humanDescription { get { throw new NotImplementedException(); } }
    }

    public struct HumanBone
    {
        public string humanName { get; set; }
        public string boneName { get; set; }
    }

    public struct HumanDescription
    {
        public HumanBone[] human;
    }

    public struct HumanPose
    {
        public Vector3 bodyPosition;
        public Quaternion bodyRotation;
        public float[] muscles;
    }

    public class HumanPoseHandler : IDisposable
    {
        public HumanPoseHandler(Avatar avatar, Transform root) { throw new NotImplementedException(); }
        public void GetHumanPose(ref HumanPose humanPose) { throw new NotImplementedException(); }
        public void SetHumanPose(ref HumanPose humanPose) { throw new NotImplementedException(); }
        public void Dispose() { throw new NotImplementedException(); }
    }

    public static class HumanTrait
    {
        public static int MuscleCount { get { throw new NotImplementedException(); } }
        public static string[] MuscleName { get { throw new NotImplementedException(); } }
    }

    public class Motion : Object
    {
    }

    public sealed class AnimationClip : Motion
    {
        public float frameRate { get; set; }
        public void EnsureQuaternionContinuity() { throw new NotImplementedException(); }
    }

    public struct Keyframe
    {
        public Keyframe(float time, float value, float inTangent, float outTangent)
        {
            this.time = time;
            this.value = value;
            this.inTangent = inTangent;
            this.outTangent = outTangent;
        }

        public float time { get; set; }
        public float value { get; set; }
        public float inTangent { get; set; }
        public float outTangent { get; set; }
    }

    public class AnimationCurve
    {
        public AnimationCurve(params Keyframe[] keys) { this.keys = keys; }
        public Keyframe[] keys { get; set; }
    }

    public sealed class AnimationEvent
    {
        public float time { get; set; }
        public string functionName { get; set; }
        public string stringParameter { get; set; }
    }

    public static class Mathf
    {
        public static float Abs(float f) { return Math.Abs(f); }
        public static float Max(float a, float b) { return a > b ? a : b; }
        public static int Clamp(int value, int min, int max) { return value < min ? min : value > max ? max : value; }
        public static int RoundToInt(float f) { return (int)Math.Round(f); }
    }

    public struct Vector3
    {
        public float x, y, z;

        public Vector3(float x, float y, float z)
        {
            this.x = x;
            this.y = y;
            this.z = z;
        }

        public static Vector3 zero { get { return new Vector3(0, 0, 0); } }
        public static Vector3 one { get { return new Vector3(1, 1, 1); } }
        public float sqrMagnitude { get { return x * x + y * y + z * z; } }
        public float magnitude { get { return (float)Math.Sqrt(sqrMagnitude); } }

        public static Vector3 operator +(Vector3 a, Vector3 b) { return new Vector3(a.x + b.x, a.y + b.y, a.z + b.z); }
        public static Vector3 operator -(Vector3 a, Vector3 b) { return new Vector3(a.x - b.x, a.y - b.y, a.z - b.z); }
        public static Vector3 operator *(Vector3 a, float d) { return new Vector3(a.x * d, a.y * d, a.z * d); }
        public static float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
        public static float Distance(Vector3 a, Vector3 b) { return (a - b).magnitude; }

        /// <summary>Unsigned angle in degrees; 0 when either vector is zero.</summary>
        public static float Angle(Vector3 from, Vector3 to)
        {
            double lengths = Math.Sqrt((double)from.sqrMagnitude * to.sqrMagnitude);
            if (lengths == 0) return 0;
            double cos = Math.Max(-1, Math.Min(1, Dot(from, to) / lengths));
            return (float)(Math.Acos(cos) * 180 / Math.PI);
        }

        public override string ToString() { return "(" + x + ", " + y + ", " + z + ")"; }
    }

    public struct Vector4
    {
        public float x, y, z, w;

        public static implicit operator Vector3(Vector4 v) { return new Vector3(v.x, v.y, v.z); }
    }

    public struct Quaternion
    {
        public float x, y, z, w;

        public Quaternion(float x, float y, float z, float w)
        {
            this.x = x;
            this.y = y;
            this.z = z;
            this.w = w;
        }

        public static Quaternion identity { get { return new Quaternion(0, 0, 0, 1); } }

        public static float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

        /// <summary>Angle in degrees of the rotation from a to b (unit quaternions): 2 acos |a . b|.</summary>
        public static float Angle(Quaternion a, Quaternion b)
        {
            double dot = Math.Min(1.0, Math.Abs((double)Dot(a, b)));
            return (float)(2 * Math.Acos(dot) * 180 / Math.PI);
        }

        /// <summary>The conjugate: the inverse of a unit quaternion.</summary>
        public static Quaternion Inverse(Quaternion q) { return new Quaternion(-q.x, -q.y, -q.z, q.w); }

        public static Quaternion operator *(Quaternion a, Quaternion b)
        {
            return new Quaternion(
                a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
                a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
        }

        /// <summary>Rotates v: q v q*.</summary>
        public static Vector3 operator *(Quaternion q, Vector3 v)
        {
            var r = q * new Quaternion(v.x, v.y, v.z, 0) * Inverse(q);
            return new Vector3(r.x, r.y, r.z);
        }

        public static Quaternion AngleAxis(float degrees, Vector3 axis)
        {
            double half = degrees * Math.PI / 360;
            var n = axis * (float)(1 / axis.magnitude);
            float s = (float)Math.Sin(half);
            return new Quaternion(n.x * s, n.y * s, n.z * s, (float)Math.Cos(half));
        }

        public static Quaternion LookRotation(Vector3 forward, Vector3 upwards) { throw new NotImplementedException(); }

        public override string ToString() { return "(" + x + ", " + y + ", " + z + ", " + w + ")"; }
    }

    public struct Matrix4x4
    {
        public Matrix4x4 inverse { get { throw new NotImplementedException(); } }
        public Vector4 GetColumn(int index) { throw new NotImplementedException(); }
        public static Matrix4x4 TRS(Vector3 pos, Quaternion q, Vector3 s) { throw new NotImplementedException(); }
        public static Matrix4x4 operator *(Matrix4x4 lhs, Matrix4x4 rhs) { throw new NotImplementedException(); }
    }

    public static class Debug
    {
        public static void Log(object message) { throw new NotImplementedException(); }
    }

    public static class JsonUtility
    {
        public static string ToJson(object obj, bool prettyPrint) { throw new NotImplementedException(); }
        public static T FromJson<T>(string json) { throw new NotImplementedException(); }
    }

    public enum RuntimePlatform
    {
        OSXEditor = 0,
        WindowsEditor = 7,
        LinuxEditor = 16,
    }

    public static class Application
    {
        public static RuntimePlatform platform { get { throw new NotImplementedException(); } }
    }

    public class GUIStyle
    {
    }

    public static class GUILayout
    {
        public static bool Button(string text, params GUILayoutOption[] options) { throw new NotImplementedException(); }
    }

    public sealed class GUILayoutOption
    {
    }

    public static class GUIUtility
    {
        public static void ExitGUI() { throw new NotImplementedException(); }
    }

    public abstract class PropertyAttribute : Attribute
    {
    }

    [AttributeUsage(AttributeTargets.Field)]
    public class TooltipAttribute : PropertyAttribute
    {
        public readonly string tooltip;
        public TooltipAttribute(string tooltip) { this.tooltip = tooltip; }
    }

    [AttributeUsage(AttributeTargets.Field)]
    public class TextAreaAttribute : PropertyAttribute
    {
        public readonly int minLines, maxLines;

        public TextAreaAttribute(int minLines, int maxLines)
        {
            this.minLines = minLines;
            this.maxLines = maxLines;
        }
    }
}

namespace UnityEngine.SceneManagement
{
    public struct Scene
    {
    }

    public static class SceneManager
    {
        public static void MoveGameObjectToScene(GameObject go, Scene scene) { throw new NotImplementedException(); }
    }
}
